#!/usr/bin/env bash
# Fails when the real-mode code addresses memory through a 16-bit register.
# The compiler's -m16 code uses 32-bit addressing everywhere except in the
# string instructions it emits inline (rep movs, rep stos, a single movsb):
# those go through SI and DI and wrap at 64 KB, silently, for any pointer
# beyond it (the image, the module's blocks). Every such instruction is listed
# with the function it is in.
# Usage: dos/check-string-addressing.sh OBJECT-OR-ELF...
set -euo pipefail
status=0
for file in "$@"; do
  found=$(objdump -d -M i8086 --no-show-raw-insn "$file" | awk '
    /^[0-9a-f]+ <.*>:$/ { fn = $2; next }
    # A memory operand through BX, BP, SI or DI alone or in pairs: 16-bit
    # addressing (32-bit addressing names %ebx, %esi, ...).
    /\(%(bx|bp|si|di)[,)]/ { sub(/^[ \t]+/, ""); print "  " fn " " $0 }
  ')
  if [ -n "$found" ]; then
    echo "$file: 16-bit memory addressing, which wraps at 64 KB:" >&2
    echo "$found" >&2
    echo "(build with -mstringop-strategy=loop, call memcpy/memset, or write the instruction with addr32)" >&2
    status=1
  fi
done
exit $status
