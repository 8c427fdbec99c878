# Sourced by the scripts: the npm packages the tests read with, from their
# lock files. tests/logfmt holds the logfmt reader that reads the trace back
# (unit and Wine suites); tests/browser holds playwright-core (browser suite,
# screenshots).

# npm_ready LOG DIR...: npm ci, which installs exactly the lock file, in each
# DIR without node_modules; the output is appended to LOG. Fails when one fails.
npm_ready() {
  local log=$1 dir rc=0
  shift
  for dir in "$@"; do
    [ -d "$dir/node_modules" ] ||
      (cd "$dir" && timeout 300 npm ci --no-audit --no-fund) >>"$log" 2>&1 || rc=1
  done
  return $rc
}
