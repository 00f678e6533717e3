"""Run-time settings of one sandbox instance."""
from __future__ import annotations

from dataclasses import dataclass

MODES = ("op", "cloud")


@dataclass
class Settings:
    mode: str = "op"
    host: str = "127.0.0.1"
    port: int = 0
    # Speed factor of every simulated duration: 10 makes agents ten times faster.
    time_scale: float = 1.0
    access_code: str = "sandbox-access-code"
    access_key: str = "sandbox-access-key"
    secret_key: str = "sandbox-secret-key"
    admin_token: str = "sandbox-admin"
    # How far a signed request's ts may be from the server clock.
    signature_window_seconds: float = 300.0
    token_ttl_seconds: float = 14 * 24 * 3600.0
    # Tasks that may be scheduled or running at once.
    schedule_limit: int = 50
    schedule_limit_message: str | None = None
    # Seed the demo data set at start.
    demo: bool = True
    state_file: str | None = None
    # Serve HTTPS and WSS with this certificate and key (PEM files).
    tls_cert: str | None = None
    tls_key: str | None = None
    # Home directory in which to write the client's configuration file.
    config_home: str | None = None
    request_log_size: int = 20000

    def validate(self) -> None:
        if self.mode not in MODES:
            raise ValueError(f"mode must be one of {', '.join(MODES)}, not {self.mode!r}")
        if self.time_scale <= 0:
            raise ValueError("time scale must be above 0")
        if bool(self.tls_cert) != bool(self.tls_key):
            raise ValueError("TLS needs both a certificate and a key")
        if self.schedule_limit < 0:
            raise ValueError("schedule limit must not be negative")

    @property
    def scheme(self) -> str:
        return "https" if self.tls_cert else "http"

    def seconds(self, simulated: float) -> float:
        """Wall-clock seconds for a simulated duration."""
        return simulated / self.time_scale
