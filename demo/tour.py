"""A short tour of Brontel, run by scripts/demo.sh with `zib -f`."""
from brontel.lib import logger, pad

logger.notice("{}", "Brontel tour")
logger.info("signed-in configuration read from {}", "~/.brontel/config.ini")
for name, kind in [("mysql1", "MySQL"), ("pg1", "PostgreSQL"), ("mongo1", "MongoDB")]:
    logger.log("{} {}", pad(name, 12), kind, "notice", "info")
logger.warn("this tour grows as the client does: {}", "listings, flows and jobs come next")
