#!/usr/bin/env bash
# Starts a CUPS scheduler (without systemd) with a PDF queue "KovraPDF" as the default
# printer. Printed jobs land as PDF files in the folder printed by `cups.sh outdir`.
set -euo pipefail
outdir=/var/spool/cups-pdf/kovra
if [ "${1:-}" = outdir ]; then echo "$outdir"; exit 0; fi
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
conf=/etc/cups/cups-pdf.conf
# Every job gets its own file (job id in the name) in one known folder.
if ! grep -q "^Out $outdir\$" "$conf"; then
  "${sudo_cmd[@]}" sed -i -e '/^Out /d' -e '/^Label /d' "$conf"
  printf 'Out %s\nLabel 1\n' "$outdir" | "${sudo_cmd[@]}" tee -a "$conf" >/dev/null
fi
"${sudo_cmd[@]}" mkdir -p "$outdir"
"${sudo_cmd[@]}" chmod 1777 "$outdir"
if ! lpstat -r 2>/dev/null | grep -q 'is running'; then
  "${sudo_cmd[@]}" /usr/sbin/cupsd
  for _ in $(seq 50); do
    lpstat -r 2>/dev/null | grep -q 'is running' && break
    sleep 0.1
  done
fi
lpstat -r | grep -q 'is running' || { echo "cups.sh: the scheduler did not start" >&2; exit 1; }
if ! lpstat -p KovraPDF >/dev/null 2>&1; then
  "${sudo_cmd[@]}" lpadmin -p KovraPDF -E -v cups-pdf:/ \
    -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd \
    -o pdftops-renderer-default=pdftocairo -o printer-is-shared=false
fi
"${sudo_cmd[@]}" cupsenable KovraPDF
"${sudo_cmd[@]}" cupsaccept KovraPDF
"${sudo_cmd[@]}" lpadmin -d KovraPDF
# A second PDF queue that behaves like most office printers: 1/4 inch the printer cannot
# reach on every side and only its listed paper sizes (no custom sizes). Jobs land in the
# same folder.
if ! lpstat -p KovraPDFMargins >/dev/null 2>&1; then
  ppd=$(mktemp --suffix=.ppd)
  awk '
    /^\*CustomPageSize/ { skip = 1 }
    skip { if ($0 ~ /^\*End/) skip = 0; next }
    /^\*(ParamCustomPageSize|MaxMediaWidth|MaxMediaHeight)/ { next }
    /^\*NonUIOrderDependency:.*CustomPageSize/ { next }
    /^\*HWMargins:/ { print "*HWMargins: 18 18 18 18"; next }
    /^\*VariablePaperSize:/ { print "*VariablePaperSize: False"; next }
    /^\*ImageableArea / && match($0, /"[0-9. ]+"/) {
      split(substr($0, RSTART + 1, RLENGTH - 2), a, " ")
      printf "%s\"%g %g %g %g\"\n", substr($0, 1, RSTART - 1), a[1] + 18, a[2] + 18, a[3] - 18, a[4] - 18
      next
    }
    { print }
  ' /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd > "$ppd"
  "${sudo_cmd[@]}" lpadmin -p KovraPDFMargins -E -v cups-pdf:/ -P "$ppd" \
    -o pdftops-renderer-default=pdftocairo -o printer-is-shared=false 2>/dev/null
  rm -f "$ppd"
fi
"${sudo_cmd[@]}" cupsenable KovraPDFMargins
"${sudo_cmd[@]}" cupsaccept KovraPDFMargins
echo "cups.sh: KovraPDF and KovraPDFMargins ready, output in $outdir"
