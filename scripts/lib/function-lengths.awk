# Functions longer than `limit` lines, from the first line of the signature to the closing
# brace, in code as the project's .clang-format writes it: a function's body opens with a
# brace alone on its line, at the indentation of its signature, and closes at the same.
FNR == 1 { open = 0; delete text }
{
    text[FNR] = $0
    if (!open && $0 ~ /^[ \t]*\{[ \t]*$/) {
        match($0, /^[ \t]*/)
        indent = substr($0, 1, RLENGTH)
        start = FNR
        for (i = FNR - 1; i > 0 && i > FNR - 40; --i) {
            if (text[i] ~ /^[ \t]*$/)
                break
            if (index(text[i], indent) == 1 && substr(text[i], length(indent) + 1, 1) !~ /[ \t]/) {
                start = i
                break
            }
        }
        open = 1
    } else if (open && index($0, indent "}") == 1 && substr($0, length(indent) + 1) ~ /^\}[ \t;]*$/) {
        if (FNR - start + 1 > limit)
            printf "%s:%d: %d lines: %s\n", FILENAME, start, FNR - start + 1, text[start]
        open = 0
    }
}
