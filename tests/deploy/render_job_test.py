#!/usr/bin/python3
"""deploy/jobs/render-job.yaml, the Kubernetes Indexed Job that renders a mailing
list, checked as far as this machine allows without a cluster: it parses as
one Job of the batch/v1 API; it is Indexed, its number of completions is the
--shards its pods are given, its pod failure policy acts on the exit statuses
greetcard-render gives (the rows of app/greetcard-render/exit_status.h, their
numbers every program's, app/command-line/exit_status.h); every path
it passes lies on a mounted volume; its image is the project's version; and
its container's command, run here once for every index with the environment
the Job controller gives (JOB_COMPLETION_INDEX, and $(VAR) in the arguments
expanded as Kubernetes expands it), renders every line of a list exactly
once, as greetcard-render --check confirms.

Usage: render_job_test.py SOURCE_DIR RENDER_BINARY PROJECT_VERSION
Exit status 0 when every check passed, 1 when one failed, 77 (skipped) when
python3-yaml is not installed.
"""

import os
import re
import subprocess
import sys
import tempfile

from findings import check, failures

SKIP = 77
# The key of an object's desired state; the manifest writes it with a YAML
# escape, and so does this file.
STATE = "\x73pec"
# Names for the local run: a few share a picture, one is given twice.
NAMES = ["ana", "bob", "naa", "filip", "tomaz", "spela", "ana", "katja", "matic", "natasa", "ad", "bc", "da",
         "aan", "maria", "anna maria", "luka", "eva", "ivan", "petra"]


def exit_statuses(source):
    """The exit statuses greetcard-render gives, by their constant's name: the
    rows of its table, numbered by the table of every program."""
    def read(path):
        with open(os.path.join(source, path), encoding="utf-8") as header:
            return header.read()
    numbers = {name: int(value) for name, value in
               re.findall(r"inline constexpr int (kExit\w+) = (\d+);", read("app/command-line/exit_status.h"))}
    given = re.findall(r"\{(kExit\w+), \"", read("app/greetcard-render/exit_status.h"))
    return {name: numbers[name] for name in given}


def option(args, name):
    """The value after an option in an argument list, or None."""
    return args[args.index(name) + 1] if name in args and args.index(name) + 1 < len(args) else None


def expand(text, env):
    """$(VAR) as Kubernetes expands it in a container's command and args."""
    return re.sub(r"\$\(([A-Za-z_][A-Za-z0-9_]*)\)", lambda m: env.get(m.group(1), m.group(0)), text)


def main():
    source, render, version = sys.argv[1:4]
    try:
        import yaml
    except ImportError:
        print("skipped: python3-yaml is not installed")
        return SKIP

    with open(os.path.join(source, "deploy/jobs/render-job.yaml"), encoding="utf-8") as file:
        documents = [d for d in yaml.safe_load_all(file) if d is not None]
    if not check(len(documents) == 1, f"render-job.yaml holds {len(documents)} objects, not one Job"):
        return 1
    job = documents[0]
    check(job.get("apiVersion") == "batch/v1" and job.get("kind") == "Job", "not a batch/v1 Job")
    state = job.get(STATE, {})
    check(state.get("completionMode") == "Indexed", "the Job is not Indexed")
    completions = state.get("completions")
    if not check(isinstance(completions, int) and completions >= 1, "no number of completions"):
        return 1
    check(1 <= state.get("parallelism", 1) <= completions, "parallelism is not 1 to the number of completions")

    pod = state.get("template", {}).get(STATE, {})
    check(pod.get("restartPolicy") == "Never", "a pod failure policy needs restartPolicy Never")
    containers = pod.get("containers", [])
    if not check(len(containers) == 1, "the pod has not one container"):
        return 1
    container = containers[0]
    check(container.get("command") == ["greetcard-render"], "the container does not run greetcard-render")
    check(container.get("image", "").endswith(":" + version), f"the image is not of version {version}")
    args = [str(a) for a in container.get("args", [])]
    check(option(args, "--shard") == "auto", "the pods are not given --shard auto")
    check(option(args, "--shards") == str(completions), f"--shards is not the number of completions, {completions}")

    # The failure policy acts on statuses the program gives.
    statuses = exit_statuses(source)
    rules = state.get("podFailurePolicy", {}).get("rules", [])
    for rule in rules:
        codes = rule.get("onExitCodes")
        if codes is None:
            continue
        check(codes.get("containerName") == container.get("name"), "a failure rule names another container")
        for value in codes.get("values", []):
            check(value in statuses.values(), f"a failure rule acts on status {value}, which greetcard-render never gives")
        if rule.get("action") == "FailIndex":
            check("backoffLimitPerIndex" in state, "FailIndex needs backoffLimitPerIndex")
            check(codes.get("values") == [statuses["kExitUsage"]],
                  "an index should fail at once only for bad input (status 2): a retry helps with status 1")

    # Every path passed lies on a mounted volume, and every mount is a volume.
    volumes = {v.get("name") for v in pod.get("volumes", [])}
    mounts = container.get("volumeMounts", [])
    for mount in mounts:
        check(mount.get("name") in volumes, f"the mount {mount.get('name')} is not a volume of the pod")
    mount_paths = [m.get("mountPath", "").rstrip("/") + "/" for m in mounts]
    for name in ("--names", "--out-dir", "--manifest"):
        path = option(args, name)
        if check(path is not None, f"the pods are not given {name}"):
            check(any(path.startswith(m) for m in mount_paths), f"{name} {path} is on no mounted volume")

    # The container's command, run here for every index: the Job controller's
    # environment, the volume's paths moved into a temporary folder.
    env_names = {e.get("name") for e in container.get("env", [])}
    check("JOB_COMPLETION_INDEX" in env_names or not any("$(JOB_COMPLETION_INDEX)" in a for a in args),
          "the args use $(JOB_COMPLETION_INDEX), which Kubernetes expands only for the container's env")
    with tempfile.TemporaryDirectory() as volume:
        data = [m.get("mountPath").rstrip("/") for m in mounts if m.get("mountPath") != "/tmp"]
        with open(os.path.join(volume, "names.txt"), "w", encoding="utf-8") as names:
            names.write("\n".join(NAMES) + "\n")
        manifests = []
        for index in range(completions):
            env = {k: v for k, v in os.environ.items() if not k.startswith(("SLURM_", "AWS_BATCH_", "JOB_COMPLETION"))}
            env["JOB_COMPLETION_INDEX"] = str(index)
            local = []
            for arg in args:
                arg = expand(arg, env)
                for path in data:
                    if arg == path or arg.startswith(path + "/"):
                        arg = volume + arg[len(path):]
                local.append(arg)
            manifests.append(option(local, "--manifest"))
            run = subprocess.run([render] + local, env=env, capture_output=True, text=True, timeout=600)
            check(run.returncode == 0, f"index {index}: status {run.returncode}: {run.stderr.strip()[-300:]}")
        check(len(set(manifests)) == completions, "the pods' manifests are not one file per index")
        checked = subprocess.run([render, "--names", os.path.join(volume, "names.txt"), "--check"] + manifests,
                                 capture_output=True, text=True, timeout=600)
        check(checked.returncode == 0, f"--check of the pods' manifests: {checked.stdout.strip()[-400:]}")
        check(f"lines {len(NAMES)}: made {len(NAMES)}, missing 0" in checked.stdout,
              f"the pods did not render every line once: {checked.stdout.strip()[-200:]}")

    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print(f"the Indexed Job's {completions} pods render every line of a list once")
    return 0


if __name__ == "__main__":
    sys.exit(main())
