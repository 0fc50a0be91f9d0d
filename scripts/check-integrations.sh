#!/bin/sh
# Tries braxle the way editors and commit hooks use it, with the real programs:
#  - pre-commit, with the hooks of .pre-commit-hooks.yaml taken from a scratch repository that
#    holds this checkout's copy of that file, in a scratch project: a commit of a badly indented
#    file is stopped and the file re-indented, the next commit passes, and braxle-check alone
#    fails on a badly indented file and lists it, and passes on a tidy one; and braxle-changed,
#    in a second project, re-indents only the lines a commit stages;
#  - Vim, non-interactively: ':%!braxle -' and 'equalprg' with 'gg=G' give, byte for byte, what
#    the formatter run gives on a copy of the same file; the README's BraxleLines command
#    re-indents a range of lines alone, with the settings of the file's directory.
# Prints one line per check passed; stops at the first failure with a message and status 1.
# Installs pre-commit, vim and git first when they are missing (see need-packages.sh).
#
# Usage: scripts/check-integrations.sh [BRAXLE]
# BRAXLE defaults to build/braxle of this checkout, built (or brought up to date) first.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
me=check-integrations.sh

"$top/scripts/need-packages.sh" pre-commit vim git
if [ "$#" -gt 0 ]; then
    braxle=$1
else
    "$top/scripts/need-packages.sh" cmake g++ make libacl1-dev libattr1-dev
    # No test option is given: build/ is shared with scripts/test.sh, whose choice is kept.
    cmake -S "$top" -B "$top/build" >/dev/null
    cmake --build "$top/build" --target braxle -j "$(nproc)" >/dev/null
    braxle=$top/build/braxle
fi
case $braxle in
/*) ;;
*) braxle=$(pwd)/$braxle ;;
esac
[ -x "$braxle" ] || { echo "$me: $braxle is not an executable file" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM

# The hooks and the editor commands name plain `braxle`: a link of that name to the binary under
# test comes first on PATH, whatever the binary's own name is.
mkdir "$work/bin"
ln -s "$braxle" "$work/bin/braxle"
PATH=$work/bin:$PATH
export PATH
# pre-commit keeps its clones here, not under HOME; nothing is left once the directory goes.
PRE_COMMIT_HOME=$work/pre-commit-home
export PRE_COMMIT_HOME
# Run from inside a git hook, these would point the scratch repositories' git at another one.
unset GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE GIT_OBJECT_DIRECTORY GIT_PREFIX 2>/dev/null || true

fixtures=$top/tests/fixtures
bad=$fixtures/worked_example.c
good=$fixtures/worked_example.expected
sample=$top/examples/sample.c
log=$work/log

pass() {
    echo "ok: $*"
}
# fail MESSAGE: says what went wrong, shows the output of the last command run through `run`
# (when there is any), and stops.
fail() {
    echo "$me: FAILED: $*" >&2
    if [ -s "$log" ]; then
        echo "--- output of the last command:" >&2
        cat "$log" >&2
        echo "---" >&2
    fi
    exit 1
}
# run COMMAND...: runs COMMAND with no standard input, its output in $log; sets $status.
run() {
    status=0
    "$@" </dev/null >"$log" 2>&1 || status=$?
}
same() {
    cmp -s "$1" "$2"
}
# no_leftovers: no backup or temporary file of braxle's in the scratch project.
no_leftovers() {
    leftovers=$(find . -path ./.git -prune -o \( -name '*.bak' -o -name '*.tmp' \) -print)
    [ -z "$leftovers" ] || fail "files left in the project: $leftovers"
}

[ "$(command -v braxle)" = "$work/bin/braxle" ] || fail "braxle on PATH is $(command -v braxle)"
same "$bad" "$good" && fail "$bad needs no re-indenting: it proves nothing"

# --- pre-commit --------------------------------------------------------------------------------

run pre-commit validate-manifest "$top/.pre-commit-hooks.yaml"
[ "$status" -eq 0 ] || fail "pre-commit validate-manifest rejects .pre-commit-hooks.yaml"
pass "pre-commit validate-manifest accepts .pre-commit-hooks.yaml"

# A hooks repository as pre-commit clones one: this checkout's .pre-commit-hooks.yaml (as it is
# in the work tree, committed or not) in one commit.
hooks=$work/hooks
git init -q "$hooks"
git -C "$hooks" config user.name "braxle integration check"
git -C "$hooks" config user.email "braxle-check@localhost"
git -C "$hooks" config commit.gpgsign false
cp "$top/.pre-commit-hooks.yaml" "$hooks/"
git -C "$hooks" add .pre-commit-hooks.yaml
git -C "$hooks" commit -q -m "braxle hooks"
rev=$(git -C "$hooks" rev-parse HEAD)

# A project that uses both hooks.
project=$work/project
git init -q "$project"
git -C "$project" config user.name "braxle integration check"
git -C "$project" config user.email "braxle-check@localhost"
git -C "$project" config commit.gpgsign false
cat >"$project/.pre-commit-config.yaml" <<EOF
repos:
  - repo: file://$hooks
    rev: $rev
    hooks:
      - id: braxle
      - id: braxle-check
EOF
git -C "$project" add .pre-commit-config.yaml
git -C "$project" commit -q -m "pre-commit configuration"
cd "$project"
run pre-commit install
[ "$status" -eq 0 ] || fail "pre-commit install"
[ -x .git/hooks/pre-commit ] || fail "pre-commit install left no .git/hooks/pre-commit"

# A badly indented source, and a text file with the same text that the hooks must not touch.
mkdir src doc include
cp "$bad" src/example.c
cp "$bad" doc/notes.txt
git add src/example.c doc/notes.txt
head=$(git rev-parse HEAD)
run git commit -m "badly indented"
[ "$status" -ne 0 ] || fail "the commit of a badly indented file was not stopped"
[ "$(git rev-parse HEAD)" = "$head" ] || fail "a commit was made although a hook failed"
grep -q "files were modified by this hook" "$log" ||
    fail "pre-commit did not say that the braxle hook modified files"
same src/example.c "$good" || fail "the braxle hook did not re-indent src/example.c as expected"
same doc/notes.txt "$bad" || fail "the braxle hook changed doc/notes.txt, which is no C file"
no_leftovers
pass "pre-commit: a commit of a badly indented file is stopped and the file is re-indented"

git add src/example.c
run git commit -m "re-indented"
[ "$status" -eq 0 ] || fail "the commit after git add did not pass"
[ "$(git rev-parse HEAD^)" = "$head" ] || fail "the commit after git add made no commit"
git show HEAD:src/example.c >"$work/committed.c"
same "$work/committed.c" "$good" || fail "the commit holds another src/example.c than expected"
git show HEAD:doc/notes.txt >"$work/committed.txt"
same "$work/committed.txt" "$bad" || fail "the commit holds another doc/notes.txt than staged"
pass "pre-commit: after git add, the next commit passes with the re-indented file"

# braxle-check alone (the braxle hook skipped): a badly indented header stops the commit, is
# listed and is left as it is.
cp "$sample" include/sample.h
git add include/sample.h
head=$(git rev-parse HEAD)
SKIP=braxle
export SKIP
run git commit -m "badly indented header"
unset SKIP
[ "$status" -ne 0 ] || fail "braxle-check let a badly indented header be committed"
[ "$(git rev-parse HEAD)" = "$head" ] || fail "a commit was made although braxle-check failed"
grep -q "^include/sample\.h\$" "$log" || fail "braxle-check did not list include/sample.h"
same include/sample.h "$sample" || fail "braxle-check changed include/sample.h"
pass "pre-commit: braxle-check alone stops the commit of a badly indented header and lists it"

run pre-commit run braxle-check --files include/sample.h src/example.c
[ "$status" -ne 0 ] || fail "pre-commit run braxle-check passed on a badly indented header"
grep -q "^include/sample\.h\$" "$log" || fail "braxle-check did not list include/sample.h"
grep -q "src/example\.c" "$log" && fail "braxle-check listed src/example.c, which is tidy"
same include/sample.h "$sample" || fail "braxle-check changed include/sample.h"
pass "pre-commit run braxle-check: fails and lists only the badly indented file"

run pre-commit run braxle-check --files src/example.c
[ "$status" -eq 0 ] || fail "pre-commit run braxle-check failed on a tidy file"
pass "pre-commit run braxle-check: passes on a tidy file"

no_leftovers
pass "pre-commit: no .bak or .tmp file left in the project"

# braxle-changed in a project whose code is not formatted with braxle: a commit re-indents only
# the lines it stages.
changed_project=$work/changed-project
git init -q "$changed_project"
git -C "$changed_project" config user.name "braxle integration check"
git -C "$changed_project" config user.email "braxle-check@localhost"
git -C "$changed_project" config commit.gpgsign false
cat >"$changed_project/.pre-commit-config.yaml" <<EOF
repos:
  - repo: file://$hooks
    rev: $rev
    hooks:
      - id: braxle-changed
EOF
printf 'int f(void)\n{\n  int a;\n  return a;\n}\n' >"$changed_project/old.c"
git -C "$changed_project" add .pre-commit-config.yaml old.c
git -C "$changed_project" commit -q -m "code in its own style"
cd "$changed_project"
run pre-commit install
[ "$status" -eq 0 ] || fail "pre-commit install in the second project"
printf 'int f(void)\n{\n  int a;\nint b;\n  return a;\n}\n' >old.c
printf 'int f(void)\n{\n  int a;\n    int b;\n  return a;\n}\n' >"$work/old-expected.c"
git add old.c
head=$(git rev-parse HEAD)
run git commit -m "a line added"
[ "$status" -ne 0 ] || fail "braxle-changed did not stop the commit of a badly indented line"
[ "$(git rev-parse HEAD)" = "$head" ] || fail "a commit was made although braxle-changed failed"
same old.c "$work/old-expected.c" || fail "braxle-changed did not re-indent only the added line"
no_leftovers
git add old.c
run git commit -m "a line added"
[ "$status" -eq 0 ] || fail "the commit after git add did not pass braxle-changed"
pass "pre-commit: braxle-changed re-indents only the staged lines, and the next commit passes"
cd "$top"

# --- Vim ---------------------------------------------------------------------------------------

# vim_filter FILE COMMAND...: edits FILE in a real Vim, without a vimrc or viminfo, runs the Ex
# COMMANDs and writes the file; a failing shell command makes Vim exit non-zero.
vim_filter() {
    file=$1
    shift
    set -- -N -Es -u NONE -i NONE "$@" -c 'if v:shell_error | cquit | endif' -c 'wq' "$file"
    run vim "$@"
}

# worked_example.c and examples/sample.c: tabs, nested braces, case labels, comments, a brace in
# a character literal and in a string, trailing spaces and runs of blank lines; the same with
# CRLF line ends, which Vim reads as a DOS file.
mkdir "$work/vim"
cp "$bad" "$work/vim/worked.c"
cp "$sample" "$work/vim/sample.c"
sed 's/$/\r/' "$bad" >"$work/vim/crlf.c"
for name in worked.c sample.c crlf.c; do
    original=$work/vim/$name
    expected=$work/vim/formatted-$name
    cp "$original" "$expected"
    run braxle --no-backup "$expected"
    [ "$status" -eq 0 ] || fail "braxle --no-backup on a copy of $name"
    same "$expected" "$original" && fail "$name needs no re-indenting: it proves nothing"

    cp "$original" "$work/vim/bang-$name"
    vim_filter "$work/vim/bang-$name" -c '%!braxle -'
    [ "$status" -eq 0 ] || fail "vim with :%!braxle - on $name exited with status $status"
    same "$work/vim/bang-$name" "$expected" ||
        fail "vim with :%!braxle - gives another text than braxle --no-backup on $name"
    pass "vim: :%!braxle - on $name gives the formatter run's text, byte for byte"

    cp "$original" "$work/vim/equal-$name"
    vim_filter "$work/vim/equal-$name" -c 'set equalprg=braxle\ -' -c 'normal gg=G'
    [ "$status" -eq 0 ] || fail "vim with equalprg and gg=G on $name exited with status $status"
    same "$work/vim/equal-$name" "$expected" ||
        fail "vim with equalprg=braxle\\ - and gg=G gives another text than braxle --no-backup on $name"
    pass "vim: equalprg=braxle\\ - with gg=G on $name gives the formatter run's text, byte for byte"
done

# A selection re-indented alone, with the whole buffer's levels, as the README shows it: the
# command below is the README's, word for word. The file's settings (a .braxle beside it that
# asks for tabs) apply through --stdin-name.
mkdir "$work/vim/project"
printf 'indent = tab\n' >"$work/vim/project/.braxle"
cp "$bad" "$work/vim/project/lines.c"
cp "$bad" "$work/vim/project/expected.c"
(cd "$work/vim/project" && braxle --lines=3:6 --stdin-name=lines.c - <lines.c >expected.c) ||
    fail "braxle --lines=3:6 --stdin-name=lines.c - on worked_example.c"
same "$work/vim/project/expected.c" "$bad" && fail "lines 3 to 6 need no re-indenting: it proves nothing"
tab=$(printf '\t')
grep -q "^$tab" "$work/vim/project/expected.c" || fail "the settings asked for tabs, and none came"
command=$(sed -n "/^command! -range BraxleLines/{N;s/\n *\\\\ */ /;p}" "$top/README.md")
[ -n "$command" ] || fail "the README shows no BraxleLines command"
(cd "$work/vim/project" && vim_filter lines.c -c "$command" -c '3,6BraxleLines')
[ "$status" -eq 0 ] || fail "vim with :3,6BraxleLines exited with status $status"
same "$work/vim/project/lines.c" "$work/vim/project/expected.c" ||
    fail "vim with :3,6BraxleLines gives another text than braxle --lines=3:6 with the file's settings"
pass "vim: the README's BraxleLines re-indents the selected lines alone, with the file's settings"

echo "integration checks passed"
