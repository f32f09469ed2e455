#!/usr/bin/env bash
# Draws the launcher's skin: the window background (682 x 388, compiled into
# the program), the four button pictures (copied to <program dir>/res) and the
# window icon. Run it after changing the drawing; the PNGs are committed.
set -euo pipefail
cd "$(dirname "$0")"
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc

convert -size 682x388 xc:'#f4f7fb' \
  \( -size 340x388 gradient:'#1d5aa6-#4b97dd' \) -geometry +0+0 -composite \
  -fill '#ffffff' -font "$font" -pointsize 40 -annotate +90+190 '晨帆云盘' \
  -fill '#d6e6f7' -pointsize 14 -annotate +92+222 'Kestrelon' \
  -fill '#2b3a4a' -pointsize 22 -annotate +400+90 '用户登录' \
  -fill '#6a7888' -pointsize 13 -annotate +400+130 '用户名' \
  -fill '#6a7888' -pointsize 13 -annotate +400+198 '密码' \
  -fill '#ffffff' -stroke '#b8c4d2' -strokewidth 1 \
  -draw 'rectangle 394,136 632,168' -draw 'rectangle 394,204 632,236' \
  -stroke none -fill '#e3e9f0' -draw 'rectangle 0,0 681,0' \
  -type TrueColor -depth 8 -define png:color-type=2 background.png

button() {  # name width height colour
  convert -size "$2x$3" xc:none -fill "$4" -draw "roundrectangle 0,0 $(($2-1)),$(($3-1)) 4,4" \
    -depth 8 -define png:color-type=6 "$1"
}
button login.png 274 38 '#2d7be0'
button login-hove.png 274 38 '#4a93ee'
button close.png 25 14 '#dfe5ec'
button close-hove.png 25 14 '#e04343'

convert -size 32x32 xc:none -fill '#2d7be0' -draw 'roundrectangle 0,0 31,31 6,6' \
  -fill '#ffffff' -font "$font" -pointsize 22 -gravity center -annotate +0+0 '晨' \
  -depth 8 -define png:color-type=6 icon.png
