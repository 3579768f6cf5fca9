/*
 * A minimal input method for the compositor tests, on plain libwayland.
 * It binds zwp_input_method_v1 and reports every event it receives on stdout
 * as one line in the control-channel format. Commands on stdin make it send
 * requests on the context of the last activation, deactivated or not:
 *   send <request>        the request with fixed arguments (see send_request)
 *   commit <text>         commit_string with the last commit_state serial
 *   destroy               destroy the context
 * Text arguments use the control-channel escapes.
 */
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <wayland-client.h>

#include "input-method-unstable-v1-tovi-client-protocol.h"
#include "line.h"

/* Set once, by handle_global during main's first roundtrip; main exits with status 1 if it is
   still null after that roundtrip. */
static struct zwp_input_method_v1 *input_method;
/* The context of the last activate, whether it was deactivated since or not; run refuses every
   command while it is null, and "destroy" sets it back to null. */
static struct zwp_input_method_context_v1 *context;
/* The serial from the last commit_state on the current context, used by the "commit" command;
   activate resets it to 0. */
static uint32_t serial;

/* Flushing after each line lets the parent's readyReadStandardOutput fire for every event as it
   comes, not only when the stdio buffer fills. */
static void report(struct line *line)
{
	printf("%s\n", line->data);
	fflush(stdout);
	line_finish(line);
}

static void handle_surrounding_text(void *data, struct zwp_input_method_context_v1 *ctx,
	const char *text, uint32_t cursor, uint32_t anchor)
{
	(void)data;
	(void)ctx;
	struct line line;
	line_init(&line, "surrounding_text");
	line_add_str(&line, text);
	/* Signed, the way the tests send them. */
	line_add_i32(&line, (int32_t)cursor);
	/* A cursor sent as 4294967295 is printed as -1, which is what the "cursor as unsigned" test
	   row expects back. */
	line_add_i32(&line, (int32_t)anchor);
	report(&line);
}

static void handle_reset(void *data, struct zwp_input_method_context_v1 *ctx)
{
	(void)data;
	(void)ctx;
	struct line line;
	line_init(&line, "reset");
	report(&line);
}

static void handle_content_type(void *data, struct zwp_input_method_context_v1 *ctx,
	uint32_t hint, uint32_t purpose)
{
	(void)data;
	(void)ctx;
	struct line line;
	line_init(&line, "content_type");
	line_add_u32(&line, hint);
	line_add_u32(&line, purpose);
	report(&line);
}

static void handle_invoke_action(void *data, struct zwp_input_method_context_v1 *ctx,
	uint32_t button, uint32_t index)
{
	(void)data;
	(void)ctx;
	struct line line;
	line_init(&line, "invoke_action");
	line_add_u32(&line, button);
	/* The index is printed signed too, so "invoke_action 272 -2" comes back as 272 and -2. */
	line_add_i32(&line, (int32_t)index);
	report(&line);
}

static void handle_commit_state(void *data, struct zwp_input_method_context_v1 *ctx,
	uint32_t new_serial)
{
	(void)data;
	(void)ctx;
	/* Stored before the line is printed, so a "commit" the test sends after seeing this line
	   already uses the new serial. */
	serial = new_serial;
	struct line line;
	line_init(&line, "commit_state");
	line_add_u32(&line, new_serial);
	report(&line);
}

/* A null language is reported without an argument, an empty one with an
 * empty argument. */
static void handle_preferred_language(void *data, struct zwp_input_method_context_v1 *ctx,
	const char *language)
{
	(void)data;
	(void)ctx;
	struct line line;
	line_init(&line, "preferred_language");
	if (language)
		line_add_str(&line, language);
	report(&line);
}

/* Each context gets this listener in handle_activate, so events on an older context are still
   reported after a newer activation. */
static const struct zwp_input_method_context_v1_listener context_listener = {
	.surrounding_text = handle_surrounding_text,
	.reset = handle_reset,
	.content_type = handle_content_type,
	.invoke_action = handle_invoke_action,
	.commit_state = handle_commit_state,
	.preferred_language = handle_preferred_language,
};

static void handle_activate(void *data, struct zwp_input_method_v1 *im,
	struct zwp_input_method_context_v1 *id)
{
	(void)data;
	(void)im;
	/* The previous context stays alive: tests send requests on it. */
	context = id;
	/* A new context starts at serial 0, so a "commit" before its first commit_state never reuses
	   the previous context's serial. */
	serial = 0;
	zwp_input_method_context_v1_add_listener(context, &context_listener, NULL);
	struct line line;
	line_init(&line, "activate");
	report(&line);
}

static void handle_deactivate(void *data, struct zwp_input_method_v1 *im,
	struct zwp_input_method_context_v1 *ctx)
{
	(void)data;
	(void)im;
	struct line line;
	line_init(&line, "deactivate");
	/* "current" when the compositor deactivates the context of the last activate, "other" for an
	   older one; a repeated deactivate of the same context still says "current". */
	line_add_raw(&line, ctx == context ? "current" : "other");
	report(&line);
}

static const struct zwp_input_method_v1_listener input_method_listener = {
	.activate = handle_activate,
	.deactivate = handle_deactivate,
};

static void handle_global(void *data, struct wl_registry *registry, uint32_t name,
	const char *interface, uint32_t version)
{
	(void)data;
	(void)version;
	/* Binds version 1 whatever version the compositor advertises. */
	if (strcmp(interface, zwp_input_method_v1_interface.name) == 0) {
		input_method = wl_registry_bind(registry, name, &zwp_input_method_v1_interface, 1);
		/* The listener is attached straight after the bind, so an activate sent later in the same
		   dispatch already reaches handle_activate. */
		zwp_input_method_v1_add_listener(input_method, &input_method_listener, NULL);
	}
}

/* Removals are ignored; input_method is never cleared here. */
static void handle_global_remove(void *data, struct wl_registry *registry, uint32_t name)
{
	(void)data;
	(void)registry;
	(void)name;
}

static const struct wl_registry_listener registry_listener = {
	.global = handle_global,
	.global_remove = handle_global_remove,
};

/* Fixed arguments, mirrored by the tests' expectations. */
static int send_request(const char *name)
{
	/* Never null here: run returns before calling this while context is null. */
	struct zwp_input_method_context_v1 *c = context;
	if (strcmp(name, "commit_string") == 0)
		zwp_input_method_context_v1_commit_string(c, 7, "h\xc3\xa9llo w\xc3\xb6rld");
	else if (strcmp(name, "commit_string_invalid_utf8") == 0)
		zwp_input_method_context_v1_commit_string(c, 8, "\xff\xfe\\ \x01");
	else if (strcmp(name, "preedit_string") == 0)
		zwp_input_method_context_v1_preedit_string(c, 9, "pre edit", "");
	else if (strcmp(name, "preedit_styling") == 0)
		zwp_input_method_context_v1_preedit_styling(c, 1, 2, 3);
	else if (strcmp(name, "preedit_cursor") == 0)
		zwp_input_method_context_v1_preedit_cursor(c, -1);
	else if (strcmp(name, "delete_surrounding_text") == 0)
		zwp_input_method_context_v1_delete_surrounding_text(c, -2, 2);
	else if (strcmp(name, "cursor_position") == 0)
		zwp_input_method_context_v1_cursor_position(c, -3, 4);
	else if (strcmp(name, "modifiers_map") == 0) {
		struct wl_array map;
		wl_array_init(&map);
		/* The literal holds three names, each ended by a NUL, and sizeof counts the final NUL as
		   well, so every name in the array is NUL-terminated; the test expects Shift, Control and
		   Mod1 in that order. */
		static const char names[] = "Shift\0Control\0Mod1";
		memcpy(wl_array_add(&map, sizeof names), names, sizeof names);
		zwp_input_method_context_v1_modifiers_map(c, &map);
		/* The request has been marshalled by the time it returns, so the array can be released at
		   once. */
		wl_array_release(&map);
	} else if (strcmp(name, "keysym") == 0)
		zwp_input_method_context_v1_keysym(c, 10, 1000, 0xff0d, 1, 0);
	else if (strcmp(name, "grab_keyboard") == 0)
		wl_keyboard_destroy(zwp_input_method_context_v1_grab_keyboard(c));
	else if (strcmp(name, "key") == 0)
		zwp_input_method_context_v1_key(c, 11, 1001, 28, 1);
	else if (strcmp(name, "modifiers") == 0)
		zwp_input_method_context_v1_modifiers(c, 12, 1, 2, 4, 0);
	else if (strcmp(name, "language") == 0)
		zwp_input_method_context_v1_language(c, 13, "en");
	else if (strcmp(name, "text_direction") == 0)
		zwp_input_method_context_v1_text_direction(c, 14, 1);
	else if (strcmp(name, "deactivate") == 0)
		zwp_input_method_context_v1_deactivate(c);
	else
		return -1;
	/* Every known name returns 0; only an unknown name gives -1, which run reports on stderr. */
	return 0;
}

static void run(char *command)
{
	/* Splits at the first space only: "commit a b" gives the command "commit" and the argument "a
	   b"; without a space arg stays NULL. */
	char *arg = strchr(command, ' ');
	if (arg)
		*arg++ = '\0';
	/* Refusals go to stderr only, so no line reaches stdout and a test waiting for one times out. */
	if (!context) {
		fprintf(stderr, "testinputmethod: no context for %s\n", command);
		return;
	}
	/* "send" without an argument falls through to "bad command". */
	if (strcmp(command, "send") == 0 && arg) {
		if (send_request(arg) < 0)
			fprintf(stderr, "testinputmethod: unknown request %s\n", arg);
	} else if (strcmp(command, "commit") == 0 && arg && line_unescape(arg) >= 0) {
		/* line_unescape rewrote arg in place; a negative result sends nothing and ends in "bad
		   command". */
		zwp_input_method_context_v1_commit_string(context, serial, arg);
	} else if (strcmp(command, "destroy") == 0) {
		/* Clearing context makes every later command fail until the next activate. */
		zwp_input_method_context_v1_destroy(context);
		context = NULL;
	} else {
		fprintf(stderr, "testinputmethod: bad command %s\n", command);
	}
}

int main(void)
{
	/* With NULL, libwayland takes the socket from the environment, which the test process sets
	   from the compositor's client environment. */
	struct wl_display *display = wl_display_connect(NULL);
	if (!display) {
		fprintf(stderr, "testinputmethod: cannot connect to the display\n");
		return 1;
	}
	struct wl_registry *registry = wl_display_get_registry(display);
	wl_registry_add_listener(registry, &registry_listener, NULL);
	/* This first roundtrip delivers the globals, so handle_global has bound the input method by
	   the time it returns. */
	wl_display_roundtrip(display);
	if (!input_method) {
		fprintf(stderr, "testinputmethod: no zwp_input_method_v1\n");
		return 1;
	}
	/* The second roundtrip makes sure the compositor has handled the bind before any command is
	   read from stdin. */
	wl_display_roundtrip(display);

	char buf[65536];
	size_t len = 0;
	for (;;) {
		/* Requests queued by the last commands are flushed before poll sleeps; without this they
		   could stay in the client buffer indefinitely. */
		wl_display_flush(display);
		struct pollfd fds[2] = {
			{ .fd = wl_display_get_fd(display), .events = POLLIN },
			{ .fd = STDIN_FILENO, .events = POLLIN },
		};
		if (poll(fds, 2, -1) < 0)
			break;
		/* A failed dispatch means the connection is lost, as after the protocol error on a null
		   preferred_language; the loop then ends. */
		if (fds[0].revents & POLLIN) {
			if (wl_display_dispatch(display) < 0)
				break;
		} else if (fds[0].revents & (POLLHUP | POLLERR)) {
			break;
		}
		/* POLLHUP alone also leads to a read, so the end of stdin is seen as a zero-byte read. */
		if (fds[1].revents & (POLLIN | POLLHUP)) {
			/* One byte is always kept free, so a full buffer is recognised when len reaches sizeof
			   buf - 1. */
			ssize_t n = read(STDIN_FILENO, buf + len, sizeof buf - len - 1);
			if (n <= 0)
				break; /* the test closed our stdin: time to go */
			len += (size_t)n;
			char *start = buf, *end;
			/* Runs every complete line in order; a partial line at the end waits for the next
			   read. */
			while ((end = memchr(start, '\n', len - (size_t)(start - buf)))) {
				*end = '\0';
				run(start);
				start = end + 1;
			}
			/* The unfinished remainder is moved to the front of the buffer. */
			len -= (size_t)(start - buf);
			memmove(buf, start, len);
			/* A line that fills the whole buffer without a newline is dropped, so reading can go
			   on. */
			if (len == sizeof buf - 1)
				len = 0;
		}
	}
	/* Read before disconnecting; a protocol error makes the exit status 2 instead of 0. */
	int error = wl_display_get_error(display);
	if (context)
		zwp_input_method_context_v1_destroy(context);
	if (input_method)
		zwp_input_method_v1_destroy(input_method);
	wl_registry_destroy(registry);
	wl_display_disconnect(display);
	return error ? 2 : 0;
}
