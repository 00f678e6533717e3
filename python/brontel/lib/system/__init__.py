"""System resources of the platform."""
