# Shared by the in-game runs under wine (sourced): paths for wine, the stand-in's input script and
# pixel checks on its screenshots.

winpath() { echo "Z:${1//\//\\}"; }

# The stand-in's --send-input items. Keys and buttons are held 0.3 s, so that a slow frame under
# wine cannot fall between the press and the release. Moves are mouse counts (6 counts are not
# accelerated); the core counts each move once.
add() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a + b }'; }
moves() {  # moves START STEP COUNT DX DY -> script items
  local t=$1 step=$2 n=$3 dx=$4 dy=$5 i
  for ((i = 0; i < n; i++)); do
    printf ',%s:move:%s:%s' "$(add "$t" "$(awk -v i="$i" -v s="$step" 'BEGIN { print i * s }')")" "$dx" "$dy"
  done
}
key() { printf ',%s:keydown:%s,%s:keyup:%s' "$1" "$2" "$(add "$1" 0.3)" "$2"; }
click() { printf ',%s:down:0,%s:up:0' "$1" "$(add "$1" 0.3)"; }

# colour FILE X Y -> "r,g,b" (0..255)
colour() { convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info: 2>/dev/null; }
near() {  # near "r,g,b" R G B: each channel within 12
  local IFS=,; set -- $1 $2 $3 $4
  awk -v a="$1" -v b="$2" -v c="$3" -v r="$4" -v g="$5" -v bl="$6" \
    'BEGIN { d = 12; exit !((a-r)^2 <= d*d && (b-g)^2 <= d*d && (c-bl)^2 <= d*d) }'
}

# Waits (at most 10 s) for the dev server writing to OUT to name its ports; sets udp and http, or
# fails the run.
devserver_ports() { # OUT
  udp="" http=""
  for _ in $(seq 100); do
    udp=$(sed -nE 's/.*poorten udp=([0-9]+) http=.*/\1/p' "$1" | head -n1)
    http=$(sed -nE 's/.*poorten udp=[0-9]+ http=([0-9]+).*/\1/p' "$1" | head -n1)
    [ -n "$udp" ] && return 0
    sleep 0.1
  done
  echo "FAIL: the dev server did not start"
  cat "$1"
  exit 1
}
