"""Writes the client's configuration file for a running sandbox."""
from __future__ import annotations

import os
from pathlib import Path

from .settings import Settings


def config_text(settings: Settings, port: int) -> str:
    def value(text: str) -> str:
        return text.replace("%", "%%")  # "%" starts an interpolation in the client's INI reader
    if settings.mode == "op":
        # Over TLS the client takes an https server text as the whole base address.
        server = f"https://{settings.host}:{port}/api" if settings.tls_cert else f"{settings.host}:{port}"
        lines = [f"server = {server}", f"access_code = {value(settings.access_code)}"]
    else:
        lines = [f"server = {settings.scheme}://{settings.host}:{port}", f"ak = {value(settings.access_key)}",
                 f"sk = {value(settings.secret_key)}"]
    return "\n".join(["[backend]"] + lines) + "\n"


def write_client_config(home: str, settings: Settings, port: int) -> Path:
    """HOME/.brontel/config.ini, private to the user as the client keeps it."""
    directory = Path(home) / ".brontel"
    directory.mkdir(mode=0o700, parents=True, exist_ok=True)
    os.chmod(directory, 0o700)
    path = directory / "config.ini"
    descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(descriptor, "w", encoding="utf-8") as handle:
        handle.write(config_text(settings, port))
    os.chmod(path, 0o600)
    return path
