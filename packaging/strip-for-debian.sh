#!/bin/sh
# The strip that CPack runs on the packaged programs: as Debian's own packaging tools strip, the
# compiler's .comment and .note sections go too.
exec strip --remove-section=.comment --remove-section=.note --strip-unneeded "$@"
