#ifndef TOVI_COMPOSITOR_LINE_H
#define TOVI_COMPOSITOR_LINE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

/*
 * A control line under construction. Text arguments are escaped so that a
 * line never contains a newline and arguments split on single spaces.
 */
struct line {
	char *data;
	size_t len, cap;
};

void line_init(struct line *line, const char *name);
void line_finish(struct line *line);
void line_add_raw(struct line *line, const char *text);
void line_add_text(struct line *line, const char *bytes, size_t len);
void line_add_str(struct line *line, const char *str);
void line_add_u32(struct line *line, uint32_t value);
void line_add_i32(struct line *line, int32_t value);

/* Decodes one argument in place; returns the decoded length or -1. */
long line_unescape(char *arg);

bool parse_i32(const char *arg, int32_t *out);
bool parse_u32(const char *arg, uint32_t *out);
bool parse_double(const char *arg, double *out);

#endif
