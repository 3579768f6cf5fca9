/*
 * Builds and parses single-line messages: a name followed by space-separated arguments. Text
 * arguments are escaped so they hold no spaces, newlines or non-ASCII bytes, and line_unescape
 * reverses this in place on received arguments. The buffer in struct line grows on the heap and
 * stays NUL-terminated after every append. line_init must come first and line_finish frees the
 * buffer. The parse functions accept a whole argument or nothing.
 */
#include "line.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void reserve(struct line *line, size_t extra)
{
	/* The +1 keeps room for the terminator. Capacity starts at 64 and doubles: with len 60 and
	   extra 10, 71 bytes are needed, so cap goes from 64 to 128. */
	if (line->len + extra + 1 <= line->cap)
		return;
	size_t cap = line->cap ? line->cap : 64;
	while (cap < line->len + extra + 1)
		cap *= 2;
	char *data = realloc(line->data, cap);
	/* Aborting means callers never see a failed append. */
	if (!data)
		abort();
	line->data = data;
	line->cap = cap;
}

static void append(struct line *line, const char *bytes, size_t len)
{
	reserve(line, len);
	memcpy(line->data + line->len, bytes, len);
	line->len += len;
	line->data[line->len] = '\0';
}

void line_init(struct line *line, const char *name)
{
	line->data = NULL;
	line->len = line->cap = 0;
	/* The name is appended without escaping. */
	append(line, name, strlen(name));
}

void line_finish(struct line *line)
{
	free(line->data);
	line->data = NULL;
	line->len = line->cap = 0;
}

void line_add_raw(struct line *line, const char *text)
{
	/* Raw text is not escaped, so it must not contain spaces or newlines. */
	append(line, " ", 1);
	append(line, text, strlen(text));
}

void line_add_text(struct line *line, const char *bytes, size_t len)
{
	append(line, " ", 1);
	/* Example: "a b" plus a newline becomes "a\sb\n", and the byte 0xc3 becomes "\xc3". */
	for (size_t i = 0; i < len; ++i) {
		unsigned char c = (unsigned char)bytes[i];
		char buf[5];
		if (c == '\\')
			append(line, "\\\\", 2);
		else if (c == ' ')
			append(line, "\\s", 2);
		else if (c == '\n')
			append(line, "\\n", 2);
		else if (c > 0x20 && c < 0x7f)
			append(line, (const char *)&c, 1);
		else {
			/* Everything else, UTF-8 included, goes out as hex so that
			 * lines stay ASCII and invalid sequences survive the trip. */
			snprintf(buf, sizeof buf, "\\x%02x", c);
			/* buf holds the four characters plus the NUL that snprintf writes, and only the four
			   are appended. */
			append(line, buf, 4);
		}
	}
}

void line_add_str(struct line *line, const char *str)
{
	/* NULL and "" both become an empty argument, which is just the separating space. */
	line_add_text(line, str ? str : "", str ? strlen(str) : 0);
}

void line_add_u32(struct line *line, uint32_t value)
{
	char buf[16];
	snprintf(buf, sizeof buf, "%u", value);
	line_add_raw(line, buf);
}

void line_add_i32(struct line *line, int32_t value)
{
	char buf[16];
	snprintf(buf, sizeof buf, "%d", value);
	line_add_raw(line, buf);
}

static int hex(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

long line_unescape(char *arg)
{
	/* out never passes in because each escape decodes to one byte. The returned length can be
	   smaller than strlen of the result when "\x00" decodes to a NUL. */
	char *out = arg;
	for (const char *in = arg; *in; ++in) {
		if (*in != '\\') {
			*out++ = *in;
			continue;
		}
		/* A trailing lone backslash leaves in at the terminator, which matches no case and returns
		   -1. hex(in[1]) failing short-circuits before in[2] is read. */
		++in;
		if (*in == '\\')
			*out++ = '\\';
		else if (*in == 's')
			*out++ = ' ';
		else if (*in == 'n')
			*out++ = '\n';
		else if (*in == 'x' && hex(in[1]) >= 0 && hex(in[2]) >= 0) {
			*out++ = (char)(hex(in[1]) * 16 + hex(in[2]));
			in += 2;
		} else
			return -1;
	}
	long len = out - arg;
	*out = '\0';
	return len;
}

bool parse_i32(const char *arg, int32_t *out)
{
	char *end;
	errno = 0;
	long long v = strtoll(arg, &end, 10);
	/* An empty argument, trailing characters ("12x"), range errors and values outside int32 are
	   all rejected. */
	if (!*arg || *end || errno || v < INT32_MIN || v > INT32_MAX)
		return false;
	*out = (int32_t)v;
	return true;
}

bool parse_u32(const char *arg, uint32_t *out)
{
	char *end;
	errno = 0;
	/* strtoull accepts a leading minus and wraps, so "-1" would come out as a huge value and is
	   rejected first. */
	if (*arg == '-')
		return false;
	unsigned long long v = strtoull(arg, &end, 10);
	if (!*arg || *end || errno || v > UINT32_MAX)
		return false;
	*out = (uint32_t)v;
	return true;
}

bool parse_double(const char *arg, double *out)
{
	char *end;
	errno = 0;
	double v = strtod(arg, &end);
	/* strtod accepts "inf" and "nan", and isfinite rejects them. */
	if (!*arg || *end || errno || !isfinite(v))
		return false;
	*out = v;
	return true;
}
