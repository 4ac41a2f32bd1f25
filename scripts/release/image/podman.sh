# shellcheck shell=bash
# Sourced by the image's build and test: podman, buildah and skopeo with a state of their own.

# podman_private DIR: points podman and skopeo at settings, an image store and a run folder under
# DIR (CONTAINERS_CONF, CONTAINERS_STORAGE_CONF), so that nothing of the machine's containers is
# read or changed; removing DIR removes it all. The store is vfs, which needs no mounts and works
# inside a container too. Containers run with runc: crun refuses the hybrid cgroups of some
# machines, and runc refuses to apply podman's default limits there, hence no default ulimits.
# `podman` becomes a function that also gives runc a state folder under DIR.
podman_private() {
  local dir=$1
  mkdir -p "$dir/storage" "$dir/run" "$dir/tmp" "$dir/runc"
  PODMAN_PRIVATE_RUNC=$dir/runc
  # shellcheck disable=SC2317  # called by the scripts that source this
  podman() { command podman --runtime runc --runtime-flag "root=$PODMAN_PRIVATE_RUNC" "$@"; }
  cat >"$dir/containers.conf" <<CONF
[containers]
default_ulimits = []

[engine]
runtime = "runc"
cgroup_manager = "cgroupfs"
events_logger = "file"
events_logfile_path = "$dir/events.log"
tmp_dir = "$dir/tmp"
CONF
  cat >"$dir/storage.conf" <<CONF
[storage]
driver = "vfs"
graphroot = "$dir/storage"
runroot = "$dir/run"
CONF
  export CONTAINERS_CONF=$dir/containers.conf CONTAINERS_STORAGE_CONF=$dir/storage.conf
}
