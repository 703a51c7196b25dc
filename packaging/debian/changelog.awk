# SPDX-License-Identifier: GPL-3.0-or-later
# Writes CHANGELOG.md in the Debian changelog format, one entry per release:
#   awk -v package=vendrix -v maintainer="Name <mail>" -f changelog.awk CHANGELOG.md
# A release is "## VERSION - YYYY-MM-DD"; under it, "### Heading" and its
# "- item" lines become "  * Heading" and "    - item", and a plain line a
# "  * " paragraph. Every line grows by at most four columns.

function weekday(y, m, d,    t) {
    # Sakamoto's method; 0 = Sunday.
    split("0 3 2 5 0 3 5 1 4 6 2 4", t, " ")
    if (m < 3) y -= 1
    return (y + int(y / 4) - int(y / 100) + int(y / 400) + t[m] + d) % 7
}

function finish() {
    if (version == "") return
    printf "\n -- %s  %s\n", maintainer, date
}

/^## [0-9]/ {
    finish()
    if (version != "") print ""
    version = $2
    split($4, ymd, "-")
    y = ymd[1] + 0; m = ymd[2] + 0; d = ymd[3] + 0
    split("Sun Mon Tue Wed Thu Fri Sat", days, " ")
    split("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec", months, " ")
    date = sprintf("%s, %02d %s %04d 00:00:00 +0000", days[weekday(y, m, d) + 1], d, months[m], y)
    printf "%s (%s) unstable; urgency=medium\n\n", package, version
    paragraph = 0
    next
}

version == "" { next }

{ gsub(/`/, "") }

/^### / { sub(/^### /, ""); print "  * " $0; paragraph = 0; next }
/^- / { print "    " $0; paragraph = 0; next }
/^  [^ ]/ { print "    " $0; next }
/^$/ { paragraph = 0; next }
{ print (paragraph ? "    " : "  * ") $0; paragraph = 1 }

END { finish() }
