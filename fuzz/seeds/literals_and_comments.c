/* Literals and comments of every awkward kind, as seeds for the fuzz target. */
static const char *names[] = { "a \"quoted\" {", "back\\slash }", "\\" };
char open = '{', close = '}', quote = '"', apostrophe = '\'';
int x = 1; // a line comment { with /* in it
/*/ slash star slash */ int y; /* two */ /* on one line */
puts("a // not a comment { and a continued \
literal }");
a = b /* a comment that goes
on { over lines */ / c * d;
	if (x) { s = "\\\"" ; } else { t = "*/" ; }
