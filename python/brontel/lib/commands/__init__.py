"""The shell's line commands, one group per module."""
