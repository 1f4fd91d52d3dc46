#!/usr/bin/env bash
# Makes the Windows packages from built programs: KVL-USB-Utility-VERSION-win64.msi
# (a per-machine install into Program Files\KVL USB Utility with a Start-menu
# shortcut to kvl-utility.exe) and a zip of the same files, in OUT.
#   package.sh ENV OUT PROGRAM.exe...
# ENV is the build's windows-package.env (packaging/windows/CMakeLists.txt): the
# version, the names, and where Qt's DLLs and the mingw runtime are. Each
# program's DLLs are found from its imports, so a new program needs nothing here.
# With KVL_SIGN_CERT and KVL_SIGN_KEY (PEM files), the programs and the MSI are
# signed; KVL_SIGN_TIMESTAMP adds a timestamp from that URL.
set -euo pipefail
env_file="$1"
out="$(mkdir -p "$2" && cd "$2" && pwd)"
shift 2
[ $# -gt 0 ] || { echo "package.sh: no program to package" >&2; exit 1; }
# shellcheck source=/dev/null
. "$env_file"
: "${KVL_VERSION:?}" "${KVL_PRODUCT_NAME:?}" "${KVL_COMPANY_NAME:?}" "${KVL_QT_PREFIX:?}"

stage="$out/windows-stage"
files="$stage/$KVL_PRODUCT_NAME"
rm -rf "$stage" && mkdir -p "$files"

# Copies a DLL that FILE imports from Qt or the mingw runtime, and what that imports.
copy_imports() {
    local name found
    for name in $(x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p'); do
        [ -e "$files/$name" ] && continue
        found=""
        for dir in "$KVL_QT_PREFIX/bin" $KVL_RUNTIME_DIRS; do
            [ -f "$dir/$name" ] && found="$dir/$name" && break
        done
        [ -n "$found" ] || continue # a system DLL
        cp "$found" "$files/$name"
        copy_imports "$files/$name"
    done
}
for program in "$@"; do
    cp "$program" "$files/"
    copy_imports "$program"
done
# Qt's plugins, when Qt's GUI is in: the Windows platform and the native style.
if [ -e "$files/Qt6Gui.dll" ]; then
    for plugin in platforms/qwindows.dll styles/qwindowsvistastyle.dll; do
        mkdir -p "$files/$(dirname "$plugin")"
        cp "$KVL_QT_PREFIX/plugins/$plugin" "$files/$plugin"
        copy_imports "$files/$plugin"
    done
fi
find "$files" -type f -name '*.dll' -o -type f -name '*.exe' | while read -r file; do
    x86_64-w64-mingw32-strip --strip-unneeded "$file"
done

sign() {
    [ -n "${KVL_SIGN_CERT:-}" ] && [ -n "${KVL_SIGN_KEY:-}" ] || return 0
    local args=(-certs "$KVL_SIGN_CERT" -key "$KVL_SIGN_KEY" -n "$KVL_PRODUCT_NAME" -h sha256)
    [ -z "${KVL_SIGN_TIMESTAMP:-}" ] || args+=(-t "$KVL_SIGN_TIMESTAMP")
    osslsigncode sign "${args[@]}" -in "$1" -out "$1.signed" >/dev/null
    mv "$1.signed" "$1"
}
for program in "$@"; do
    sign "$files/$(basename "$program")"
done

# The MSI's source: one component a file, each in its folder (wixl -a x64 makes
# them 64-bit). Its GUIDs come from
# the file's path, so an upgrade keeps them; the upgrade code never changes.
guid() {
    local h
    h="$(printf '%s' "kvl-usb-utility:$1" | sha1sum | cut -c1-32)"
    echo "${h:0:8}-${h:8:4}-5${h:13:3}-a${h:17:3}-${h:20:12}" | tr a-f A-F
}
xml() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e 's/"/\&quot;/g' <<<"$1"; }
wxs="$stage/package.wxs"
components=()
directory() {
    local dir="$1" id="$2" entry name rel
    for entry in "$dir"/*; do
        name="$(basename "$entry")"
        rel="${entry#"$files"/}"
        local cid
        cid="c$(printf '%s' "$rel" | sha1sum | cut -c1-16)"
        if [ -d "$entry" ]; then
            echo "<Directory Id=\"d$cid\" Name=\"$(xml "$name")\">"
            directory "$entry" "d$cid"
            echo "</Directory>"
        else
            echo "<Component Id=\"$cid\" Guid=\"$(guid "$rel")\" Win64=\"yes\">"
            echo "  <File Id=\"f$cid\" Name=\"$(xml "$name")\" Source=\"$(xml "$rel")\" KeyPath=\"yes\"/>"
            echo "</Component>"
            echo "$cid" >>"$stage/components"
        fi
    done
}
: >"$stage/components"
body="$(directory "$files" INSTALLDIR)"
shortcut=""
if [ -e "$files/kvl-utility.exe" ]; then
    shortcut="<Directory Id=\"ProgramMenuFolder\">
  <Component Id=\"StartMenuShortcut\" Guid=\"$(guid shortcut)\" Win64=\"yes\">
    <Shortcut Id=\"WindowShortcut\" Name=\"$(xml "$KVL_PRODUCT_NAME")\" Target=\"[INSTALLDIR]kvl-utility.exe\" WorkingDirectory=\"INSTALLDIR\"/>
    <RegistryValue Root=\"HKLM\" Key=\"Software\\$(xml "$KVL_PRODUCT_NAME")\" Name=\"StartMenuShortcut\" Type=\"integer\" Value=\"1\" KeyPath=\"yes\"/>
  </Component>
</Directory>"
    echo StartMenuShortcut >>"$stage/components"
fi
cat >"$wxs" <<WXS
<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
<Product Id="*" Name="$(xml "$KVL_PRODUCT_NAME")" Language="1033" Version="$KVL_VERSION"
         Manufacturer="$(xml "$KVL_COMPANY_NAME")" UpgradeCode="6E1D9A52-3B7C-4F0E-9C1A-4B5D2E8F7A31">
<Package InstallerVersion="500" Compressed="yes" InstallScope="perMachine"
         Manufacturer="$(xml "$KVL_COMPANY_NAME")" Description="$(xml "$KVL_PRODUCT_NAME") $KVL_VERSION"
         Comments="$(xml "$KVL_COMMENTS")"/>
<Media Id="1" Cabinet="files.cab" EmbedCab="yes"/>
<Property Id="ARPCOMMENTS" Value="$(xml "$KVL_COMMENTS")"/>
<Property Id="ARPURLINFOABOUT" Value="$(xml "$KVL_HOMEPAGE_URL")"/>
<Directory Id="TARGETDIR" Name="SourceDir">
<Directory Id="ProgramFiles64Folder">
<Directory Id="INSTALLDIR" Name="$(xml "$KVL_PRODUCT_NAME")">
$body
</Directory>
</Directory>
$shortcut
</Directory>
<Feature Id="Complete" Level="1">
$(sed 's/.*/<ComponentRef Id="&"\/>/' "$stage/components")
</Feature>
</Product>
</Wix>
WXS

base="KVL-USB-Utility-$KVL_VERSION-win64"
msi="$out/$base.msi"
# The sources are named from the staged folder: wixl takes no absolute one.
(cd "$files" && wixl -a x64 -o "$msi" "$wxs")
sign "$msi"
rm -f "$out/$base.zip"
(cd "$stage" && zip -qrX "$out/$base.zip" "$KVL_PRODUCT_NAME")
echo "$msi"
echo "$out/$base.zip"
