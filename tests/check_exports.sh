#!/usr/bin/env bash
# Lists the dynamic symbols the library defines and compares them with the
# public functions.
set -euo pipefail
lib=$1
got=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort)
want=$(printf '%s\n' inkveil_cleanup inkveil_count_matches inkveil_init inkveil_last_error \
  inkveil_region inkveil_regions inkveil_text inkveil_job_redact inkveil_job_count inkveil_job_release \
  inkveil_job_find inkveil_matches_free inkveil_job_find_json inkveil_free | sort)
if [ "$got" != "$want" ]; then
  echo "exported symbols differ:"
  diff <(echo "$want") <(echo "$got") || true
  exit 1
fi
echo "exports ok"
