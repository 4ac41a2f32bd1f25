# The container image of tervio-cli: the static program and the few files it reads, nothing else
# (no shell). scripts/release/image.sh builds it for linux/amd64 and linux/arm64 from the stripped
# static programs, in a context it stages:
#
#   rootfs/          /etc/passwd and /etc/group (root and nonroot, 65532), Debian's CA bundle at
#                    /etc/ssl/certs/ca-certificates.crt, /home, /tmp (1777), and LICENSE and
#                    THIRD-PARTY-NOTICES in /usr/share/doc/tervio-cli/
#   home/nonroot/    the empty home of the user nonroot (700)
#   amd64/, arm64/   the program of each platform
#
# Only COPY steps: building the arm64 image runs nothing of arm64.
FROM scratch
ARG TARGETARCH
ARG VERSION
ARG REVISION
ARG CREATED

COPY rootfs/ /
COPY --chown=65532:65532 home/ /home/
COPY ${TARGETARCH}/tervio-cli /usr/local/bin/tervio-cli

USER 65532:65532
ENTRYPOINT ["/usr/local/bin/tervio-cli"]
LABEL org.opencontainers.image.title="tervio-cli" \
      org.opencontainers.image.description="The command-line client of the Tervio cloud service" \
      org.opencontainers.image.version="${VERSION}" \
      org.opencontainers.image.revision="${REVISION}" \
      org.opencontainers.image.licenses="MIT" \
      org.opencontainers.image.created="${CREATED}"
