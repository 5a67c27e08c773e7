"""Entry point: `python3 devserver` runs this file with the folder itself on sys.path."""

import os
import sys

if __package__ in (None, ""):
    # Run as a folder: import it as the package it is, and keep its module names from
    # shadowing top-level ones.
    here = os.path.dirname(os.path.abspath(__file__))
    sys.path = [p for p in sys.path if os.path.abspath(p or ".") != here]
    sys.path.insert(0, os.path.dirname(here))
    from devserver.cli import main
else:
    from .cli import main

sys.exit(main())
