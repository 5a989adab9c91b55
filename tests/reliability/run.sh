#!/usr/bin/env bash
# The reliability runs, as ./run-tests (and so CI) calls them:
#
#   asan  the whole Linux test suite built with AddressSanitizer and
#         UndefinedBehaviorSanitizer, leak checking on, every report fatal
#   tsan  the reference-count stress test, the renderer's report writer
#         (whose thread sends what waits behind a full socket) and a short
#         soak (SOAK_CONTEXTS) under ThreadSanitizer
#   fuzz  each libFuzzer target for FUZZ_SECONDS (default 45) from its
#         committed seeds (regression inputs included)
#   soak  a short soak (SOAK_CONTEXTS, default 3000 contexts) in the ASan
#         build, whose leak check runs when the renderer has been torn down
#         (its memory figures are mostly ASan's quarantine filling up; the
#         long soak's figures are in docs/reliability.md)
#
#   tests/reliability/run.sh            every stage, in that order
#   tests/reliability/run.sh fuzz ...   only the stages named
#
# Build directories: build/asan, build/tsan, build/fuzz (the presets of the
# same names). Needs clang and libclang-rt-14-dev besides what the Linux
# build needs; they are installed when missing (apt-get, through sudo
# unless run as root). Sized for CI: well under 20 minutes on 2 cores.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$(pwd)

FUZZ_SECONDS=${FUZZ_SECONDS:-45}
SOAK_CONTEXTS=${SOAK_CONTEXTS:-3000}
JOBS=$(nproc)
STAGES=(asan tsan fuzz soak)

export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$ROOT/tests/sanitizers/ubsan.supp"
export LSAN_OPTIONS="suppressions=$ROOT/tests/sanitizers/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

log() { printf 'reliability: %s\n' "$*" >&2; }

# What the fuzzers of the product must run of CEF's C API glue. The
# bridge's and the renderer channel's: the product's callbacks on the
# client's side (the wrapper's cpptoc) and on libcef's (its ctocpp), and the
# V8 values and the message a bridge call reads and sends, on both sides;
# the renderer channel's also the process messages the host delivers and
# the focus changes.
BRIDGE_GLUE="client:render_process_handler_on_context_created
  client:render_process_handler_on_context_released
  client:v8handler_execute
  libcef:CefRenderProcessHandlerCToCpp::OnContextCreated
  libcef:CefV8HandlerCToCpp::Execute
  client:CefV8ValueCToCpp::GetStringValue
  client:CefFrameCToCpp::SendProcessMessage
  libcef:v8value_get_string_value
  libcef:frame_send_process_message"
# The command line's: the process entry's calls of it on both sides, and
# the application object's render process handler, which libcef asks for.
COMMAND_LINE_GLUE="client:CefCommandLineCToCpp::InitFromString
  client:CefCommandLineCToCpp::HasSwitch
  client:CefCommandLineCToCpp::GetSwitchValue
  client:app_get_render_process_handler
  libcef:command_line_init_from_string
  libcef:command_line_has_switch
  libcef:command_line_get_switch_value"
RENDERER_GLUE="$BRIDGE_GLUE
  client:render_process_handler_on_process_message_received
  client:render_process_handler_on_focused_node_changed
  libcef:CefRenderProcessHandlerCToCpp::OnProcessMessageReceived"

is_installed() {
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]
}

ensure_packages() {
  local missing=() package
  for package in clang libclang-rt-14-dev; do
    is_installed "$package" || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  log "installing ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

configure() {
  cmake --preset "$1" --log-level=WARNING >/dev/null
}

stage_asan() {
  configure asan
  cmake --build build/asan -j "$JOBS"
  ctest --test-dir build/asan --output-on-failure --parallel "$JOBS"
}

# SpiderMonkey is not instrumented for ThreadSanitizer: the stress test and
# the report writer's test run no script, and in the soak TSan watches the
# product, CEF's wrapper and glue and libcef.so's threads (the renderer's,
# its report writer's) with the tool's own, which plays the browser process.
stage_tsan() {
  configure tsan
  cmake --build build/tsan -j "$JOBS" --target refcount_stress_test \
    report_writer_test pellucid-soak
  build/tsan/tests/stress/refcount_stress_test
  build/tsan/standin/cef/runtime/channel/report_writer_test
  build/tsan/pellucid-soak --contexts="$SOAK_CONTEXTS" >/dev/null
}

# Runs one fuzzer; prints its executions for the summary.
run_fuzzer() {
  local target=$1
  shift
  local work=build/fuzz/corpus-run/$target
  local output=build/fuzz/$target.log
  mkdir -p "$work"
  log "fuzzing $target for ${FUZZ_SECONDS}s"
  if ! (cd build/fuzz && "./fuzz/$target" -max_total_time="$FUZZ_SECONDS" \
          -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 "$@" \
          "$ROOT/$work" "$ROOT/fuzz/corpus/${target%_fuzzer}") >"$output" 2>&1; then
    tail -n 60 "$output" >&2
    log "$target failed; the input is in build/fuzz/ (crash-*, leak-*, oom-*, timeout-*)"
    return 1
  fi
  local runs
  runs=$(sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\1 executions in \2 s/p' "$output")
  printf '%-24s %s, no crash\n' "$target" "$runs"
}

# Replays what a fuzzer of the product on CEF's wrapper has (its seeds and
# what the run found) with libFuzzer's coverage on, and prints what ran of
# the C API glue on both sides; fails when a function named in REQUIRED
# (a space-separated list, fuzz/glue_coverage.py) never ran.
check_glue_run() {
  local target=$1 required=$2
  shift 2
  local output=build/fuzz/$target.coverage
  if ! (cd build/fuzz && "./fuzz/$target" -runs=0 -print_coverage=1 "$@" \
          "$ROOT/build/fuzz/corpus-run/$target" \
          "$ROOT/fuzz/corpus/${target%_fuzzer}") >"$output" 2>&1; then
    tail -n 30 "$output" >&2
    log "$target failed replaying its corpus"
    return 1
  fi
  log "what $target ran of CEF's C API glue"
  # shellcheck disable=SC2086  # one argument a function
  python3 fuzz/glue_coverage.py "$output" $required >&2
}

stage_fuzz() {
  configure fuzz
  cmake --build build/fuzz -j "$JOBS" --target command_line_fuzzer \
    bridge_fuzzer channel_decoder_fuzzer renderer_channel_fuzzer \
    scenario_fuzzer
  run_fuzzer command_line_fuzzer -dict="$ROOT/fuzz/command_line.dict" \
    -max_len=4096
  check_glue_run command_line_fuzzer "$COMMAND_LINE_GLUE" -max_len=4096
  # Per-input leak checks can't see SpiderMonkey's heap (fuzz/README.md);
  # the check at exit still runs.
  run_fuzzer bridge_fuzzer -detect_leaks=0 -max_len=2048
  check_glue_run bridge_fuzzer "$BRIDGE_GLUE" -detect_leaks=0 -max_len=2048
  run_fuzzer channel_decoder_fuzzer -malloc_limit_mb=64 -max_len=65536
  # Inputs may grow to the channel's frame limit at once (a header and
  # 16 MiB): libFuzzer's length control kept them at the longest seed's.
  # Both keep a SpiderMonkey engine from one input to the next, whose heap
  # the per-input leak check can't see either.
  run_fuzzer renderer_channel_fuzzer -detect_leaks=0 -len_control=0 \
    -max_len=16777224
  check_glue_run renderer_channel_fuzzer "$RENDERER_GLUE" -detect_leaks=0 \
    -len_control=0 -max_len=16777224
  run_fuzzer scenario_fuzzer -detect_leaks=0 -len_control=0 -max_len=65536
}

stage_soak() {
  [ -x build/asan/pellucid-soak ] || {
    configure asan
    cmake --build build/asan -j "$JOBS" --target pellucid-soak
  }
  build/asan/pellucid-soak --contexts="$SOAK_CONTEXTS"
}

main() {
  local stages=("$@") stage
  [ ${#stages[@]} -eq 0 ] && stages=("${STAGES[@]}")
  for stage in "${stages[@]}"; do
    if ! declare -F "stage_$stage" >/dev/null; then
      log "no stage '$stage' (stages: ${STAGES[*]})"
      return 2
    fi
  done
  ensure_packages
  local start=$SECONDS
  for stage in "${stages[@]}"; do
    log "== $stage"
    "stage_$stage"
  done
  log "all reliability stages passed in $((SECONDS - start)) s"
}

main "$@"
