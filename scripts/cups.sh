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
echo "cups.sh: KovraPDF ready, output in $outdir"
