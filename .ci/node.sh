# Sourced by the steps that drive npm projects, after they have put into need the Debian
# packages they lack: adds node and npm when missing, installs them all, and gives npm as a
# function that also finds the npm a node of its own packaging brought along.
command -v node >/dev/null || need+=(nodejs)
# such a node's npm would conflict with Debian's npm
command -v npm >/dev/null || [ -f /usr/lib/node_modules/npm/bin/npm-cli.js ] || need+=(npm)
if [ ${#need[@]} -gt 0 ]; then
    echo "installing: ${need[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi
npm() { if type -P npm >/dev/null; then command npm "$@"; else node /usr/lib/node_modules/npm/bin/npm-cli.js "$@"; fi; }
