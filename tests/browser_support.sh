# SPDX-License-Identifier: GPL-2.0-or-later
# Sourced by the browser checks: the tools they need (a skip with 77 outside CI, a failure in CI)
# and `browse`, headless chromium with a fresh profile. Needs $work set to the check's folder.

for tool in chromium tidy convert python3; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        if [[ ${CI:-} == true ]]; then
            echo "FAIL: $tool is not installed (scripts/deps.sh installs it)"
            exit 1
        fi
        echo "skipped: $tool is not installed (scripts/deps.sh installs it)"
        exit 77
    fi
done

# chromium with a fresh profile, no network services, no sandbox (CI runs as root).
browse() {
    local profile
    profile=$(mktemp -d "$work/profile.XXXXXX")
    timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
        --disable-background-networking --disable-component-update --disable-sync \
        --hide-scrollbars --user-data-dir="$profile" "$@" 2>>"$work/chromium.log"
    rm -rf "$profile"
}
