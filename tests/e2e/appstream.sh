# shellcheck shell=bash
# The AppStream validator's findings this project cannot mend, which the tests show as info
# instead of failing on; every other finding fails them.
#   cid-desktopapp-is-not-rdns  the id is plain "luapad", the launcher's and the window's
#                               application id: a reverse domain name needs a domain, and
#                               the project owns none.
#   url-homepage-missing        the project has no homepage (AppStream 1.0 asks for one).
# Prints the one --override option appstreamcli takes (the findings separated by commas),
# naming only the findings this validator knows: AppStream 0.16 (Debian 12) knows no
# url-homepage-missing and refuses to override a finding it does not know.
appstream_accepted() {
    local finding refusal accepted=()
    for finding in cid-desktopapp-is-not-rdns url-homepage-missing; do
        refusal=$(appstreamcli validate --no-net --override="$finding=info" /dev/null 2>&1 || true)
        [[ $refusal == *"'$finding' is not recognized"* ]] || accepted+=("$finding=info")
    done
    local IFS=,
    echo "--override=${accepted[*]}"
}
