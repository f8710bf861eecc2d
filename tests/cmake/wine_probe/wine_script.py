"""Starts Windows programs, as the end-to-end tests do."""
from uninstaller_tools import wine_fixture  # noqa: F401
