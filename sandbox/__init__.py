"""Local stand-in for the Orvane management server and its agents.

A real aiohttp server on loopback that speaks the REST and WebSocket
interfaces the client uses, in both server modes, with seeded demo data,
simulated agents and an admin API for tests.
"""
