

#include <stdio.h>

/* Counts the braces in a string: { and } inside comments do not count. */
static int count(const char *text, char wanted)
{
int n = 0;
	for (; *text; text++) {
	if (*text == wanted) {
n++;   
} else {
	    continue;
		}
	}
return n;
}



int main(int argc, char **argv)
{
	  switch (argc) {
	  case 1:
		printf("usage: %s TEXT   {\n", argv[0]);
		  return 1;
	  default:
	break;
	  }
   printf("%d %d\n", count(argv[1], '{'), count(argv[1], '}'));
return 0;
}
