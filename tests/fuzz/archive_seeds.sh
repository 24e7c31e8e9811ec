# Shared by the archive readers' seed scripts: `ArchiveSeeds EXT` copies the fixture archives
# with that extension (lower case) from tests/fixtures into the current folder, numbered.
ArchiveSeeds() {
  local fixtures
  fixtures=$(dirname "${BASH_SOURCE[0]}")/../fixtures
  local n=0 file
  while IFS= read -r -d '' file; do
    n=$((n + 1))
    cp "$file" "fixture$n.$1"
  done < <(find "$fixtures" -type f -iname "*.$1" -size -256k -print0 | sort -z)
}
