#!/usr/bin/env bash
# Installs the Windows stand-in as the game in a wine prefix, the way Steam lays it out: the
# SteamPath registry value (forward slashes, lower case, as Steam writes it), a libraryfolders.vdf
# naming Steam's own folder and a second library, and the stand-in in that second library as
# steamapps/common/Euro Truck Simulator 2/bin/win_x64/eurotrucks2.exe. An earlier installation is
# replaced. Prints the game's folder (bin/win_x64) as a Linux path.
#
#   WINEPREFIX=... VORLAN_WINE_BINDIR=... install_as_game.sh WINE_RUN STANDIN.exe
set -euo pipefail
wine_run=$1 standin=$2
: "${WINEPREFIX:?WINEPREFIX must name the prefix}"
# wine-run boots the prefix on first use; the registry write below does that when needed.
timeout 300 "$wine_run" reg add 'HKCU\Software\Valve\Steam' /v SteamPath /t REG_SZ \
  /d 'c:/program files (x86)/steam' /f >/dev/null 2>&1
drive_c="$WINEPREFIX/drive_c"
steam="$drive_c/Program Files (x86)/Steam"
library="$drive_c/SteamLibrary"
game_dir="$library/steamapps/common/Euro Truck Simulator 2/bin/win_x64"
rm -rf "$steam" "$library"
mkdir -p "$steam/steamapps" "$game_dir"
cp "$standin" "$game_dir/eurotrucks2.exe"
cat <<'VDF' | sed 's/$/\r/' >"$steam/steamapps/libraryfolders.vdf"
"libraryfolders"
{
	"0"
	{
		"path"		"C:\\Program Files (x86)\\Steam"
		"apps"
		{
		}
	}
	"1"
	{
		"path"		"C:\\SteamLibrary"
		"apps"
		{
			"227300"		"1"
		}
	}
}
VDF
echo "$game_dir"
