"""The local development service: download site, backend stand-in and payment page."""
