"""Command line: start the sandbox and serve until SIGTERM or SIGINT."""
from __future__ import annotations

import argparse
import asyncio
import signal
import ssl
import sys

from aiohttp import web

from .app import create_app
from .clientconfig import write_client_config
from .settings import Settings


def parse_args(argv: list[str]) -> Settings:
    defaults = Settings()
    parser = argparse.ArgumentParser(prog="python3 -m sandbox",
                                     description="Local stand-in for the management server and its agents.")
    parser.add_argument("--host", default=defaults.host, help="address to listen on (default %(default)s)")
    parser.add_argument("--port", type=int, default=defaults.port, help="port, 0 for a free one (default %(default)s)")
    parser.add_argument("--mode", choices=("op", "cloud"), default=defaults.mode,
                        help="op: self-hosted with access code; cloud: hosted with signed requests")
    parser.add_argument("--time-scale", type=float, default=defaults.time_scale,
                        help="speed factor of simulated agents, e.g. 20 runs tasks 20x faster")
    parser.add_argument("--state", dest="state_file", help="JSON file of records to add at start")
    parser.add_argument("--empty", action="store_true", help="start without the demo data")
    parser.add_argument("--access-code", default=defaults.access_code, help="access code accepted in op mode")
    parser.add_argument("--access-key", default=defaults.access_key, help="access key accepted in cloud mode")
    parser.add_argument("--secret-key", default=defaults.secret_key, help="secret key of that access key")
    parser.add_argument("--admin-token", default=defaults.admin_token, help="token of the admin API")
    parser.add_argument("--tls-cert", help="serve HTTPS/WSS with this PEM certificate (needs --tls-key)")
    parser.add_argument("--tls-key", help="PEM private key of that certificate")
    parser.add_argument("--write-config", metavar="HOME",
                        help="write HOME/.brontel/config.ini for this sandbox once it listens")
    parser.add_argument("--schedule-limit", type=int, default=defaults.schedule_limit,
                        help="tasks that may be scheduled or running at once, 0 for no limit")
    args = parser.parse_args(argv)
    settings = Settings(mode=args.mode, host=args.host, port=args.port, time_scale=args.time_scale,
                        access_code=args.access_code, access_key=args.access_key, secret_key=args.secret_key,
                        admin_token=args.admin_token, schedule_limit=args.schedule_limit,
                        demo=not args.empty, state_file=args.state_file, config_home=args.write_config,
                        tls_cert=args.tls_cert, tls_key=args.tls_key)
    try:
        settings.validate()
    except ValueError as error:
        parser.error(str(error))
    return settings


def tls_context(settings: Settings) -> ssl.SSLContext | None:
    if not settings.tls_cert:
        return None
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(settings.tls_cert, settings.tls_key)
    return context


async def serve(settings: Settings) -> None:
    runner = web.AppRunner(create_app(settings), access_log=None)
    await runner.setup()
    site = web.TCPSite(runner, settings.host, settings.port, ssl_context=tls_context(settings))
    await site.start()
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for signum in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(signum, stop.set)
    port = site._server.sockets[0].getsockname()[1]
    if settings.config_home:
        write_client_config(settings.config_home, settings, port)
    print(f"sandbox listening on {settings.host}:{port} (mode {settings.mode})", flush=True)
    await stop.wait()
    await runner.cleanup()


def main(argv: list[str] | None = None) -> int:
    settings = parse_args(sys.argv[1:] if argv is None else argv)
    try:
        asyncio.run(serve(settings))
    except (OSError, ValueError) as error:  # includes TLS file errors
        print(f"sandbox: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
