#!/usr/bin/env bash
# Regenerates every generated asset under zeppa2_assets/: the four sprite
# sheets, the GUI texture, the particle texture and descriptions, the fonts,
# the sounds and the music, the game icon, and a contact sheet for a look.
#   tools/assets/make_assets.sh            (run from anywhere; builds the tools first)
# BUILD names the build folder to use (default build/test, configured when absent).
# The effects and tweak files and the level list are written by hand and kept
# as they are.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build/test}
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD" --target make_art make_audio sheet_packer font_baker content_preview >/dev/null
T="$BUILD/tools"
A=zeppa2_assets
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$A"

# --- sprite sheets: name, texels per unit, background size, ring radius, sheet scale.
# The sheets are LZ4 compressed kvi files: they load several times faster than
# PNGs, and the first frame waits for them.
sprites="background vignette backdrop g_sparkles circle bubble_b bubble_w double_bubble_b
 double_bubble_w triple_bubble_b triple_bubble_w gravity_b gravity_w time_b time_w
 star star_empty lock panel level_button level_button_locked icon_back icon_next
 icon_restart icon_menu icon_play icon_pause icon_sound_on icon_sound_off"
sheet() {
  local name=$1 k=$2 bg=$3 ring=$4 scale=$5
  mkdir -p "$work/$name"
  "$T/make_art" --out "$work/$name" --scale "$k" --bg "$bg" --circle "$ring"
  local inputs=()
  for s in $sprites; do inputs+=("$s=$work/$name/$s.png"); done
  "$T/sheet_packer" --tex "$A/sprsheet_$name.kvi" --desc "$A/sprsheet_$name.mml" \
    --prefix "$A/" --scale "$scale" --padding 2 --preload background,vignette,backdrop \
    "${inputs[@]}"
}
# The force-field ring is drawn at radius / 64 on the phone classes and at
# radius / 128 on the tablets (doubled on the retina tablet), so its texture
# radius is 64 texels at 320p and 128 texels in the three other sets.
sheet 320p 1 480,320 64 1
sheet 640p 2 960,640 128 0.5
sheet 768p 1 1024,768 128 1
sheet 1536p 2 1024,768 128 0.5

"$T/make_art" --gui "$A/gui.png" --icon "$A/icon.png" --size 256 --particles "$A/particle.png"

# --- fonts, baked from DejaVu Sans (licence shipped beside them)
dejavu=/usr/share/fonts/truetype/dejavu
bake() { "$T/font_baker" --font "$dejavu/$1" --size "$2" --out "$A/$3" "${@:4}" >/dev/null; }
bake DejaVuSans.ttf 16 nova.bft                       # GUI labels and buttons
bake DejaVuSans.ttf 24 varela.bft                     # tuning panel
bake DejaVuSans.ttf 18 text_1x.bft                    # menu text, 1x sets
bake DejaVuSans.ttf 36 text_2x.bft                    # menu text, 2x sets
bake DejaVuSans-Bold.ttf 40 title_1x.bft --ranges 20-7E  # titles, 1x sets
bake DejaVuSans-Bold.ttf 80 title_2x.bft --ranges 20-7E  # titles, 2x sets
cp /usr/share/doc/fonts-dejavu-core/copyright "$A/DejaVu-LICENSE.txt"

# --- particles: the phone classes get the same systems with fewer particles
psystem() {
  # name src max dur rate life0 life1 speed0 speed1 endspeed0 endspeed1
  # size0 size1 endsize0 endsize1 spin color0 color1 endcolor
  local f=$1 n=$2 src=$3 max=$4 dur=$5 rate=$6 l0=$7 l1=$8 s0=$9 s1=${10} e0=${11} e1=${12}
  local z0=${13} z1=${14} ez0=${15} ez1=${16} spin=${17} c0=${18} c1=${19} ec=${20}
  local d0=0 d1=360 ed0=-101 ed1=-101
  if [ "$n" = grav_swirl ]; then ed0=0 ed1=360; fi
  max=$(awk -v m="$max" -v f="$f" 'BEGIN { v = int(m * f + 0.5); print (v < 1 ? 1 : v) }')
  rate=$(awk -v r="$rate" -v f="$f" 'BEGIN { print r * f }')
  cat <<EOF
  (psystem $n
    (texture particle.png) (tex_source "$src")
    (max_particles $max) (duration $dur) (direction 0) (emission_rate $rate)
    (min_lifetime $l0) (max_lifetime $l1)
    (min_start_dir $d0) (max_start_dir $d1) (min_start_speed $s0) (max_start_speed $s1)
    (min_end_dir $ed0) (max_end_dir $ed1) (min_end_speed $e0) (max_end_speed $e1)
    (min_start_size $z0) (max_start_size $z1) (min_end_size $ez0) (max_end_size $ez1)
    (min_start_angle 0) (max_start_angle 90) (min_end_angle $spin) (max_end_angle $((spin + 90)))
    (min_start_color "$c0") (max_start_color "$c1") (min_end_color "$ec") (max_end_color "$ec"))
EOF
}
particles() {
  local f=$1 disc="0,0,32,32" glint="32,0,64,32"
  echo "# Particle systems, written by tools/assets/make_assets.sh."
  echo "(particles _"
  psystem "$f" spawn_ring "$disc" 12 0.1 120 0.3 0.5 60 90 10 20 0.35 0.5 0.1 0.1 0 \
    "255,255,255,200" "220,235,255,200" "255,255,255,0"
  psystem "$f" merge_puff "$disc" 8 0.05 160 0.25 0.4 30 60 0 5 0.4 0.6 0.8 1.0 0 \
    "230,240,255,150" "200,215,235,150" "230,240,255,0"
  psystem "$f" triple_burst "$glint" 16 0.1 160 0.4 0.7 50 110 5 10 0.4 0.7 0.1 0.1 180 \
    "255,245,210,255" "255,225,170,255" "255,200,120,0"
  psystem "$f" burst_sparks "$disc" 20 0.1 200 0.3 0.6 90 160 10 20 0.2 0.35 0.05 0.05 0 \
    "255,255,255,230" "180,200,255,230" "255,255,255,0"
  psystem "$f" win_stars "$glint" 30 0.3 100 0.8 1.2 40 140 0 10 0.5 0.9 0.2 0.2 270 \
    "255,230,150,255" "255,255,255,255" "255,200,100,0"
  psystem "$f" grav_swirl "$disc" 14 0.15 100 0.4 0.7 20 60 40 80 0.25 0.4 0.05 0.1 0 \
    "170,130,255,220" "220,200,255,220" "170,130,255,0"
  psystem "$f" time_ticks "$glint" 10 0.1 100 0.4 0.6 30 70 0 5 0.3 0.45 0.1 0.1 90 \
    "120,240,220,230" "200,255,245,230" "120,240,220,0"
  psystem "$f" bump "$disc" 4 0.03 140 0.15 0.25 30 50 0 5 0.12 0.18 0.04 0.04 0 \
    "255,255,255,150" "255,255,255,120" "255,255,255,0"
  psystem 1 ffield_dust "$glint" 2 0.05 40 0.3 0.5 20 60 0 10 0.12 0.2 0.02 0.02 90 \
    "255,190,120,130" "255,140,220,130" "255,180,200,0"
  echo ")"
}
particles 1 >"$A/particles.mml"
particles 0.6 >"$A/particles_small.mml"

# --- sounds and music
"$T/make_audio" "$A"

# --- screenshots of a sample field at every screen class (docs/screenshots/)
if command -v xvfb-run >/dev/null && command -v convert >/dev/null; then
  mkdir -p docs/screenshots
  for c in 320p 640p 768p 1536p; do
    xvfb-run -a -s "-screen 0 2100x1600x24 -nolisten tcp -noreset" \
      "$T/content_preview" --class "$c" --out "$work/preview_$c.png" >/dev/null 2>&1
    convert "$work/preview_$c.png" -quality 88 "docs/screenshots/$c.jpg"
  done
fi

# --- contact sheet of one set (not shipped; for looking at the art)
if command -v montage >/dev/null; then
  (cd "$work/640p" && montage -background '#5f7080' -geometry +8+8 -tile 7x \
    bubble_b.png bubble_w.png double_bubble_b.png double_bubble_w.png triple_bubble_b.png \
    triple_bubble_w.png gravity_b.png gravity_w.png time_b.png time_w.png g_sparkles.png \
    star.png star_empty.png lock.png level_button.png level_button_locked.png icon_*.png \
    "$OLDPWD/$BUILD/contact_sheet.png")
  echo "contact sheet: $BUILD/contact_sheet.png"
fi
