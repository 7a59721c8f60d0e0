# greetcard-serve in a container image, built from this source tree.
#
#   docker build -t greetcard-serve:1.0.0 .
#   docker run --rm -p 8080:8080 greetcard-serve:1.0.0
#   docker run --rm -p 8080:8080 -e GREETCARD_PUBLIC_URL=https://cards.example.org greetcard-serve:1.0.0
#
# The first stage builds the programs without the window and makes the
# project's Debian package greetcard-tools; the second installs that package
# with apt on a fresh debian:bookworm-slim, so the image holds exactly the
# libraries the package depends on (no Qt: only the window links it, and its
# package is not installed), and runs as a user without privileges. The image
# holds greetcard-render too (for batch jobs: `--entrypoint greetcard-render`).
# Qt is in the build stage only: the tool that turns the carried font into
# the card's glyph table reads the font through it.
# Kubernetes manifests that run it are in deploy/.

FROM debian:bookworm-slim AS build
RUN apt-get update \
 && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
      g++ cmake ninja-build pkg-config dpkg-dev fakeroot file \
      qt6-base-dev qt6-base-dev-tools libgl-dev libvulkan-dev libfreetype-dev \
      libcli11-dev libboost1.81-dev libbrotli-dev libicu-dev libdeflate-dev libjpeg62-turbo-dev libwebp-dev libssl-dev \
      nlohmann-json3-dev libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libxxhash-dev fonts-dejavu-core \
 && rm -rf /var/lib/apt/lists/*
WORKDIR /src
COPY . .
RUN cmake -S . -B /build -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DGREETCARD_BUILD_TESTS=OFF -DGREETCARD_BUILD_BENCH=OFF -DGREETCARD_BUILD_WINDOW=OFF \
      -DGREETCARD_DEBIAN_BUILD_FLAGS=ON \
 && cmake --build /build \
 && cd /build \
 && cpack -G DEB

FROM debian:bookworm-slim
COPY --from=build /build/greetcard-tools_*.deb /tmp/
RUN apt-get update \
 && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends /tmp/greetcard-tools_*.deb \
 && rm -rf /var/lib/apt/lists/* /tmp/greetcard-tools_*.deb \
 && useradd --system --uid 10001 --user-group --no-create-home --home-dir /nonexistent \
      --shell /usr/sbin/nologin greetcard
# The address people reach the service at, for the links to send and the
# chats' previews: the port published as above, unless the run gives the
# public one (-e GREETCARD_PUBLIC_URL=https://...). Painters: one per CPU of
# the container's CPU limit, which the program reads itself.
ENV GREETCARD_LISTEN=0.0.0.0:8080 \
    GREETCARD_PUBLIC_URL=http://localhost:8080
USER 10001:10001
EXPOSE 8080
# SIGTERM: readiness fails at once, the requests in flight are answered, exit 0.
STOPSIGNAL SIGTERM
ENTRYPOINT ["greetcard-serve"]
