#!/usr/bin/env python3
"""A batch of redactions on a Dask cluster: every file redacted by
whichever worker takes it, the results gathered on the client as they
finish.

    python3 examples/dask_batch.py --out-dir OUT [--scheduler tcp://HOST:8786]
                                   [--workers 4] --text WORD FILE...

Without --scheduler a local cluster of --workers processes is started on
this machine. Every worker must see the input files and the output
directory at the same paths (a shared file system; see the README for
object storage) and must be able to import inkveil (the module and the
library installed on each worker).
"""

import argparse
import json
import os
import sys


def redact_file(src, out_dir, job):
    """Redacts src into out_dir/NAME with the job (inkveil.redact's keyword
    arguments) on the worker that runs it. Never raises for a file the
    library refuses: the refusal comes back as the result, so one bad file
    does not fail the batch. What reaches the client is a plain dict."""
    import inkveil  # imported on the worker

    dst = os.path.join(out_dir, os.path.basename(src))
    try:
        r = inkveil.redact(src, dst, **job)
        return {"path": src, "outcome": "redacted", "output": dst, "matches": r.matches,
                "per_term": r.per_term, "message": ""}
    except inkveil.Error as e:
        return {"path": src, "outcome": "refused", "output": None, "matches": 0, "per_term": {},
                "message": str(e)}


def plan(paths, out_dir):
    """Splits paths into those to run and refusals: the first file of a
    name takes its output, a later one of the same name is refused, so no
    file of the set overwrites another's output."""
    seen, run, refused = {}, [], []
    for p in paths:
        name = os.path.basename(p)
        if name in seen:
            refused.append({"path": p, "outcome": "refused", "output": None, "matches": 0, "per_term": {},
                            "message": "another file of the set, %s, has the same name %s: its output "
                                       "would be overwritten" % (seen[name], name)})
        else:
            seen[name] = p
            run.append(p)
    return run, refused


def redact_on_cluster(client, paths, out_dir, **job):
    """Yields one result dict a file as the cluster finishes them. A worker
    that dies takes its task to another (the scheduler retries it); a task
    that raised (not a refusal: those are results) comes back as a refused
    result with the exception's text."""
    from distributed import as_completed

    run, refused = plan([os.path.abspath(p) for p in paths], os.path.abspath(out_dir))
    yield from refused
    futures = client.map(redact_file, run, out_dir=os.path.abspath(out_dir), job=job, pure=False)
    path_of = {f.key: p for f, p in zip(futures, run)}
    for future in as_completed(futures):
        if future.status == "error":
            yield {"path": path_of[future.key], "outcome": "refused", "output": None, "matches": 0,
                   "per_term": {}, "message": "the task failed: %r" % (future.exception(),)}
        else:
            yield future.result()
        future.release()


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--out-dir", required=True)
    ap.add_argument("--scheduler", help="address of a running scheduler (default: a local cluster)")
    ap.add_argument("--workers", type=int, default=2, help="processes of the local cluster")
    ap.add_argument("--text", action="append", default=[], help="a term to remove (repeatable)")
    ap.add_argument("paths", nargs="+")
    args = ap.parse_args(argv)
    from distributed import Client, LocalCluster

    if args.scheduler:
        client, cluster = Client(args.scheduler), None
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               host="127.0.0.1", dashboard_address=None)
        client = Client(cluster)
    failed = 0
    try:
        for result in redact_on_cluster(client, args.paths, args.out_dir, terms=args.text):
            failed += result["outcome"] != "redacted"
            print(json.dumps(result), flush=True)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
