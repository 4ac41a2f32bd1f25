# shellcheck shell=sh
# What GitLab's runner runs first in a job's image, as `sh -c` with this text: the first shell of
# its list that exists, given the job's script on its standard input. Kept here in its form so
# that the image tests run it as the runner does.
if [ -x /usr/local/bin/bash ]; then
  exec /usr/local/bin/bash "$@"
elif [ -x /usr/bin/bash ]; then
  exec /usr/bin/bash "$@"
elif [ -x /bin/bash ]; then
  exec /bin/bash "$@"
elif [ -x /usr/local/bin/sh ]; then
  exec /usr/local/bin/sh "$@"
elif [ -x /usr/bin/sh ]; then
  exec /usr/bin/sh "$@"
elif [ -x /bin/sh ]; then
  exec /bin/sh "$@"
elif [ -x /busybox/sh ]; then
  exec /busybox/sh "$@"
else
  echo shell not found
  exit 1
fi
