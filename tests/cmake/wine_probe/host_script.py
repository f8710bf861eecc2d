"""Starts no Windows program."""
