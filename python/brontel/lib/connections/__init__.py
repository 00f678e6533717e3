"""Handles on the server's connections."""
