# shellcheck shell=bash
# Sourced by the image's build and test: podman, buildah and skopeo with a state of their own.

# podman_private DIR: points podman and skopeo at settings, an image store and a run folder under
# DIR (CONTAINERS_CONF, CONTAINERS_STORAGE_CONF), so that nothing of the machine's containers is
# read or changed; removing DIR removes it all. The store is vfs, which needs no mounts and works
# inside a container too. Containers run with runc: crun refuses the hybrid cgroups of some
# machines, and runc refuses to apply podman's default limits there, hence no default ulimits.
# `podman` and `skopeo` become functions that also keep their cache of blob digests under DIR:
# it is /var/lib/containers/cache for root whatever the settings, so as root they run in a mount
# namespace of their own where /var/lib is an empty tmpfs (they need nothing else from it here);
# for other users it is under XDG_DATA_HOME.
podman_private() {
  local dir=$1
  mkdir -p "$dir/storage" "$dir/run" "$dir/tmp" "$dir/runc-state" "$dir/data"
  # runc keeps the state of its containers in /run/runc unless told otherwise, and podman tells
  # it nothing when it cleans up after a container: a runc of its own names a folder under DIR.
  printf '#!/bin/sh\nexec %s --root %s "$@"\n' "$(command -v runc || echo runc)" \
    "$dir/runc-state" >"$dir/runc"
  chmod 755 "$dir/runc"
  PODMAN_PRIVATE_RUN=(env XDG_DATA_HOME="$dir/data")
  if [ "$(id -u)" -eq 0 ]; then
    PODMAN_PRIVATE_RUN=(unshare --mount --propagation private sh -c
      'mount -t tmpfs -o mode=755 tervio-image /var/lib && exec "$@"' sh)
  fi
  # shellcheck disable=SC2317  # called by the scripts that source this
  podman() { "${PODMAN_PRIVATE_RUN[@]}" podman --runtime runc "$@"; }
  # shellcheck disable=SC2317
  skopeo() { "${PODMAN_PRIVATE_RUN[@]}" skopeo "$@"; }
  cat >"$dir/containers.conf" <<CONF
[containers]
default_ulimits = []

[engine]
runtime = "runc"
cgroup_manager = "cgroupfs"
events_logger = "file"
events_logfile_path = "$dir/events.log"
tmp_dir = "$dir/tmp"

[engine.runtimes]
runc = ["$dir/runc"]
CONF
  cat >"$dir/storage.conf" <<CONF
[storage]
driver = "vfs"
graphroot = "$dir/storage"
runroot = "$dir/run"
CONF
  export CONTAINERS_CONF=$dir/containers.conf CONTAINERS_STORAGE_CONF=$dir/storage.conf
}
