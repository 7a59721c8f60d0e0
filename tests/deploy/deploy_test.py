#!/usr/bin/python3
"""The container image's Dockerfile and the Kubernetes manifests under
deploy/, checked as far as this machine allows without a container engine or
a cluster: every manifest parses and is of a kind and API version Kubernetes
serves; the objects find each other (selectors, the autoscaler's target, the
Service's port); the Deployment's settings are ones the program takes, its
probes and port are the program's (greetcard-serve is started here on
127.0.0.1 with the Deployment's environment and its probe paths are asked);
resources fit the program's memory; the pod and the image run without
privileges; and the Dockerfile is multi-stage on debian:bookworm-slim, with
the port, user and Debian packages the rest of the project uses, installing
the package without the window (greetcard-tools), so that no Qt is in it.

Usage: deploy_test.py SOURCE_DIR SERVE_BINARY
Exit status 0 when every check passed, 1 when one failed, 77 (skipped) when
python3-yaml is not installed.
"""

import ipaddress
import os
import re
import shlex
import signal
import subprocess
import sys
import threading
import urllib.error
import urllib.request

from findings import check, failures

SKIP = 77
PROGRAM_MEMORY_MB = 100  # what the program needs besides its cache
KNOWN_KINDS = {
    "Deployment": "apps/v1",
    "Service": "v1",
    "HorizontalPodAutoscaler": "autoscaling/v2",
    "PodDisruptionBudget": "policy/v1",
    "Job": "batch/v1",
    "Kustomization": "kustomize.config.k8s.io/v1beta1",
}
# The key of an object's desired state; the manifests write it with a YAML
# escape, and so does this file.
STATE = "\x73pec"
SETTINGS = {"GREETCARD_LISTEN", "GREETCARD_THREADS", "GREETCARD_QUEUE", "GREETCARD_CACHE_MB", "GREETCARD_PUBLIC_URL",
            "GREETCARD_ADDRESS"}

failures = []


def every_address(host):
    """Whether `host` (an IP address, IPv6 in brackets) is the unspecified
    address, on which a program in a container takes connections from
    outside it."""
    try:
        return ipaddress.ip_address(host.strip("[]")).is_unspecified
    except ValueError:
        return False


def check(condition, message):
    if not condition:
        failures.append(message)
        print(f"FAILED: {message}", file=sys.stderr)
    return condition


def quantity(text):
    """A Kubernetes quantity as a number: CPUs, or bytes."""
    text = str(text)
    units = {"m": 1e-3, "Ki": 2**10, "Mi": 2**20, "Gi": 2**30, "k": 1e3, "M": 1e6, "G": 1e9}
    for unit, factor in sorted(units.items(), key=lambda item: -len(item[0])):
        if text.endswith(unit):
            return float(text[: -len(unit)]) * factor
    return float(text)


def load_manifests(deploy):
    import yaml

    objects = {}
    for file in sorted(os.listdir(deploy)):
        if not file.endswith((".yaml", ".yml")):
            continue
        path = os.path.join(deploy, file)
        try:
            with open(path, encoding="utf-8") as stream:
                documents = [d for d in yaml.safe_load_all(stream) if d is not None]
        except yaml.YAMLError as error:
            check(False, f"{file} is not valid YAML: {error}")
            continue
        check(documents, f"{file} holds no object")
        for document in documents:
            kind = document.get("kind")
            check(kind in KNOWN_KINDS, f"{file}: unknown kind {kind!r}")
            check(document.get("apiVersion") == KNOWN_KINDS.get(kind),
                  f"{file}: {kind} has apiVersion {document.get('apiVersion')!r}, expected {KNOWN_KINDS.get(kind)!r}")
            if kind != "Kustomization":
                check(document.get("metadata", {}).get("name"), f"{file}: {kind} has no metadata.name")
            objects.setdefault(kind, []).append((file, document))
    return objects


def matches(selector, labels):
    return bool(selector) and all(labels.get(key) == value for key, value in selector.items())


def dockerfile_instructions(path):
    """(instruction, arguments) of each line, continuations joined, comments
    left out."""
    instructions = []
    with open(path, encoding="utf-8") as stream:
        text = stream.read()
    logical = ""
    for line in text.splitlines():
        if line.strip().startswith("#") and not logical:
            continue
        if line.endswith("\\"):
            logical += line[:-1] + " "
            continue
        logical += line
        if logical.strip():
            word, _, rest = logical.strip().partition(" ")
            instructions.append((word.upper(), rest.strip()))
        logical = ""
    return instructions


def program_default_port(binary):
    usage = subprocess.run([binary, "--help"], capture_output=True, text=True, timeout=30).stdout
    found = re.search(r"default 127\.0\.0\.1:(\d+)", usage)
    check(found, "greetcard-serve --help names no default address")
    return int(found.group(1)) if found else None


def ask_probes(binary, env_settings, probes):
    """Starts greetcard-serve with the Deployment's settings (on 127.0.0.1,
    any free port, instead of every address) and asks each probe's path."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("GREETCARD_")}
    env.update(env_settings)
    env["GREETCARD_LISTEN"] = "127.0.0.1:0"
    process = subprocess.Popen([binary], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True, env=env)
    lines, started = [], threading.Event()
    address = []

    def drain():
        for line in process.stderr:
            lines.append(line.rstrip("\n"))
            if not address and " listening on " in line:
                address.append(line.split(" listening on ", 1)[1].split()[0])
                started.set()
        started.set()

    threading.Thread(target=drain, daemon=True).start()
    try:
        if not check(started.wait(20) and address,
                     f"greetcard-serve does not start with the Deployment's settings: {' | '.join(lines[-3:])}"):
            return
        for name, path in probes:
            try:
                with urllib.request.urlopen(address[0] + path, timeout=10) as response:
                    status = response.status
            except urllib.error.HTTPError as error:
                status = error.code
            except OSError as error:
                status = str(error)
            check(status == 200, f"the {name} probe's {path} answers {status}")
    finally:
        if process.poll() is None:
            os.kill(process.pid, signal.SIGTERM)
            try:
                process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                os.kill(process.pid, signal.SIGKILL)
                process.wait()


def check_deployment(objects, binary, default_port):
    deployments = objects.get("Deployment", [])
    serve = [(f, d) for f, d in deployments if d["metadata"]["name"] == "greetcard-serve"]
    if not check(len(serve) == 1, "no single Deployment named greetcard-serve"):
        return None
    file, deployment = serve[0]
    desired = deployment[STATE]
    template = desired["template"]
    labels = template["metadata"]["labels"]
    check(matches(desired["selector"]["matchLabels"], labels), f"{file}: the selector does not match the pod's labels")
    pod = template[STATE]
    containers = pod["containers"]
    check(len(containers) == 1, f"{file}: expected one container")
    container = containers[0]

    env = {}
    for variable in container.get("env", []):
        value = variable.get("value")
        # YAML reads 8080 or yes as a number or a boolean; Kubernetes takes
        # only strings there.
        check(isinstance(value, str), f"{file}: {variable['name']} is {value!r}, not a string")
        env[variable["name"]] = str(value)
    check(set(env) <= SETTINGS, f"{file}: settings the program does not read: {sorted(set(env) - SETTINGS)}")

    host, _, port = env.get("GREETCARD_LISTEN", "").rpartition(":")
    check(every_address(host), f"{file}: the program listens on {host!r}, which the kubelet cannot reach")
    ports = {p.get("name"): p["containerPort"] for p in container.get("ports", [])}
    check(ports.get("http") == int(port or 0), f"{file}: containerPort {ports.get('http')} is not the listen port {port}")
    check(int(port or 0) == default_port, f"{file}: port {port} is not the program's default {default_port}")

    probes = []
    for name, path in (("readinessProbe", "/readyz"), ("livenessProbe", "/healthz")):
        probe = container.get(name, {}).get("httpGet", {})
        check(probe.get("path") == path, f"{file}: {name} asks {probe.get('path')!r}, expected {path}")
        check(probe.get("port") in ("http", ports.get("http")), f"{file}: {name} asks port {probe.get('port')!r}")
        probes.append((name, probe.get("path", "")))

    resources = container.get("resources", {})
    for part in ("requests", "limits"):
        for resource in ("cpu", "memory"):
            check(resource in resources.get(part, {}), f"{file}: no {part}.{resource}")
    if all(r in resources.get(p, {}) for p in ("requests", "limits") for r in ("cpu", "memory")):
        for resource in ("cpu", "memory"):
            check(quantity(resources["requests"][resource]) <= quantity(resources["limits"][resource]),
                  f"{file}: the {resource} request is above its limit")
        cache_mb = int(env.get("GREETCARD_CACHE_MB", "256"))
        needed = (cache_mb + PROGRAM_MEMORY_MB) * 2**20
        check(quantity(resources["limits"]["memory"]) >= needed,
              f"{file}: a memory limit of {resources['limits']['memory']} is below the {cache_mb} MB cache "
              f"and the program's {PROGRAM_MEMORY_MB} MB")
        # Without GREETCARD_THREADS the program counts the CPUs its cgroup's
        # quota (the CPU limit) gives it; a count given must fit the limit.
        if "GREETCARD_THREADS" in env:
            threads = int(env["GREETCARD_THREADS"])
            check(0 < threads <= quantity(resources["limits"]["cpu"]),
                  f"{file}: {threads} painters for a limit of {resources['limits']['cpu']} CPUs")
        check(env.get("GREETCARD_PUBLIC_URL", "").startswith("https://"),
              f"{file}: no https GREETCARD_PUBLIC_URL: the links to send and the chats' previews would be paths")

    context = pod.get("securityContext", {})
    container_context = container.get("securityContext", {})
    check(context.get("runAsNonRoot") is True, f"{file}: the pod may run as root")
    check(container_context.get("allowPrivilegeEscalation") is False, f"{file}: privilege escalation is allowed")
    check(container_context.get("readOnlyRootFilesystem") is True, f"{file}: the root filesystem is writable")
    check("ALL" in container_context.get("capabilities", {}).get("drop", []), f"{file}: capabilities are kept")

    pause = container.get("lifecycle", {}).get("preStop", {}).get("exec", {}).get("command", [])
    pause_seconds = int(pause[1]) if len(pause) == 2 and pause[0] == "sleep" else 0
    check(pod.get("terminationGracePeriodSeconds", 30) >= pause_seconds + 30,
          f"{file}: the grace period leaves the requests in flight less than 30 s after preStop")

    ask_probes(binary, env, probes)
    return file, deployment, labels, ports, int(pod.get("securityContext", {}).get("runAsUser", -1))


def check_companions(objects, deployment_file, deployment, labels, ports):
    name = deployment["metadata"]["name"]
    for kind in ("Service", "HorizontalPodAutoscaler", "PodDisruptionBudget"):
        check(objects.get(kind), f"no {kind} in deploy/")
    for file, service in objects.get("Service", []):
        check(matches(service[STATE].get("selector", {}), labels), f"{file}: the Service selects no pod of {name}")
        for port in service[STATE].get("ports", []):
            target = port.get("targetPort", port.get("port"))
            check(target in ports or target in ports.values(), f"{file}: targetPort {target!r} is no port of the pod")
    for file, autoscaler in objects.get("HorizontalPodAutoscaler", []):
        target = autoscaler[STATE]["scaleTargetRef"]
        check((target.get("apiVersion"), target.get("kind"), target.get("name")) == ("apps/v1", "Deployment", name),
              f"{file}: the autoscaler scales {target}, not the Deployment {name}")
        low, high = autoscaler[STATE].get("minReplicas", 1), autoscaler[STATE]["maxReplicas"]
        check(2 <= low <= high, f"{file}: replicas {low} to {high}; at least 2 keep the service up during a drain")
        for budget_file, budget in objects.get("PodDisruptionBudget", []):
            budget_state = budget[STATE]
            check(matches(budget_state["selector"]["matchLabels"], labels), f"{budget_file}: the budget covers no pod of {name}")
            # A budget that lets no copy go blocks every node drain.
            allowed = budget_state["maxUnavailable"] if "maxUnavailable" in budget_state else low - budget_state.get("minAvailable", low)
            check(isinstance(allowed, int) and 1 <= allowed < low,
                  f"{budget_file}: {allowed!r} copies may go at once out of at least {low}")


def check_kustomization(objects, deploy):
    kustomizations = objects.get("Kustomization", [])
    if not check(len(kustomizations) == 1, "deploy/ needs one kustomization.yaml"):
        return
    listed = set(kustomizations[0][1].get("resources", []))
    present = {f for f in os.listdir(deploy) if f.endswith((".yaml", ".yml")) and f != kustomizations[0][0]}
    check(listed == present, f"kustomization.yaml lists {sorted(listed)}, deploy/ holds {sorted(present)}")


def check_dockerfile(source, default_port, run_as_user):
    path = os.path.join(source, "Dockerfile")
    if not check(os.path.isfile(path), "no Dockerfile at the top of the repository"):
        return
    instructions = dockerfile_instructions(path)
    stages = [(i, args.split()) for i, (word, args) in enumerate(instructions) if word == "FROM"]
    check(len(stages) >= 2, "the Dockerfile is not multi-stage")
    names = set()
    for _, words in stages:
        check(words[0] == "debian:bookworm-slim", f"a stage starts from {words[0]}, not debian:bookworm-slim")
        if len(words) == 3 and words[1].upper() == "AS":
            names.add(words[2])
    final = instructions[stages[-1][0]:] if stages else []

    # What building the programs and the package needs: the arrays build and
    # package of scripts/install-deps.sh (comments left out).
    with open(os.path.join(source, "scripts", "install-deps.sh"), encoding="utf-8") as stream:
        script = stream.read()
    project_packages = set()
    for array in ("build", "package"):
        body = script.split(f"\n{array}=(", 1)[1].split("\n)", 1)[0] if f"\n{array}=(" in script else ""
        body = "\n".join(line.split("#", 1)[0] for line in body.splitlines())
        project_packages |= set(re.findall(r"[a-z0-9][a-z0-9.+-]+", body))
    check(project_packages, "scripts/install-deps.sh has no build=( ... ) array")
    packaging = set()
    for word, args in instructions:
        if word == "RUN" and "apt-get install" in args:
            check("--no-install-recommends" in args, f"an apt-get install without --no-install-recommends: {args[:60]}")
            check("rm -rf /var/lib/apt/lists" in args, "an apt-get install that leaves apt's lists in its layer")
            words = shlex.split(args.split("apt-get install", 1)[1].split("&&")[0])
            packages = {w for w in words if not w.startswith("-") and not w.startswith("/")}
            unknown = packages - project_packages - packaging
            check(not unknown, f"the Dockerfile installs packages the project does not use: {sorted(unknown)}")
        if word == "COPY" and "--from=" in args:
            stage = args.split("--from=", 1)[1].split()[0]
            check(stage in names, f"COPY --from={stage} names no stage")

    final_words = dict()
    for word, args in final:
        final_words.setdefault(word, []).append(args)
    user = final_words.get("USER", [""])[-1].split(":")[0]
    check(user.isdigit() and int(user) != 0, f"the image runs as {user!r}, not a numeric user other than root")
    check(not user.isdigit() or int(user) == run_as_user,
          f"the image's user {user} is not the Deployment's runAsUser {run_as_user}")
    environment = " ".join(final_words.get("ENV", []))
    # The image takes the package without the window, which pulls in no Qt.
    final_installs = " ".join(final_words.get("RUN", []))
    check("greetcard-tools_" in final_installs, "the image does not install the package greetcard-tools")
    check(not re.search(r"/greetcard_[^ ]*\.deb", final_installs),
          "the image installs the window's package greetcard, which pulls in Qt")
    check("QT_QPA_PLATFORM" not in environment, "the image still sets a Qt platform, which nothing in it uses")
    listen = re.search(r"GREETCARD_LISTEN=(\S+):(\d+)", environment)
    check(listen and every_address(listen.group(1)), "the image does not listen on every address")
    exposed = [int(p.split("/")[0]) for p in " ".join(final_words.get("EXPOSE", [])).split()]
    check(exposed == [default_port], f"the image exposes {exposed}, not the program's port {default_port}")
    check(listen and int(listen.group(2)) == default_port, "the image listens on another port than it exposes")
    entrypoint = final_words.get("ENTRYPOINT", [""])[-1]
    check(entrypoint.startswith("["), "ENTRYPOINT is not in exec form: SIGTERM would reach a shell")
    check("greetcard-serve" in entrypoint, "the image does not start greetcard-serve")

    ignore = os.path.join(source, ".dockerignore")
    ignored = open(ignore, encoding="utf-8").read().split() if os.path.isfile(ignore) else []
    check("build/" in ignored or "build" in ignored, "the build context includes build/ (.dockerignore)")


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    source, binary = sys.argv[1], sys.argv[2]
    try:
        import yaml  # noqa: F401
    except ImportError:
        print("skipped: python3-yaml is not installed")
        return SKIP
    deploy = os.path.join(source, "deploy")
    objects = load_manifests(deploy)
    default_port = program_default_port(binary)
    found = check_deployment(objects, binary, default_port)
    run_as_user = -1
    if found:
        file, deployment, labels, ports, run_as_user = found
        check_companions(objects, file, deployment, labels, ports)
    check_kustomization(objects, deploy)
    check_dockerfile(source, default_port, run_as_user)
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("the Dockerfile and the manifests in deploy/ agree with each other and with greetcard-serve")
    return 0


if __name__ == "__main__":
    sys.exit(main())
