"""Holds a program's calls under the relay trace, as the call-road tests do."""
from relay import require_shipped_calls  # noqa: F401
from uninstaller_tools import wine_fixture  # noqa: F401
