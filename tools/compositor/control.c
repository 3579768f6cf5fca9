/*
 * A line-based control socket for the test compositor. control_init listens on a Unix socket,
 * handle_accept adds each connection to server->control_clients, and handle_client_fd buffers its
 * bytes and passes every complete line to run_command, which splits it on spaces and hands it to a
 * cmd_ handler. Handlers answer with "ok" or an "err" line through send_line, which queues into
 * the client's out buffer and sends what the non-blocking socket takes. Some answers wait: tap and
 * click reply when their timer releases the gesture, and sync replies from control_syncs_done.
 * Because server->pending_syncs and the gestures' requester fields point back into clients,
 * client_destroy has to clear them.
 */
#include "server.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>
#include <wlr/types/wlr_output.h>
#include <wlr/types/wlr_seat.h>
#include <wlr/util/log.h>

#include "input-method-unstable-v1-tovi-server-protocol.h"

#if TOVI_WLR_SCENE_TREES
/* The seat's button calls take these state values; TOVI_WLR_SCENE_TREES chooses which spelling the
   wlroots headers in use provide. */
#define BUTTON_PRESSED WL_POINTER_BUTTON_STATE_PRESSED
#define BUTTON_RELEASED WL_POINTER_BUTTON_STATE_RELEASED
#else
#define BUTTON_PRESSED WLR_BUTTON_PRESSED
#define BUTTON_RELEASED WLR_BUTTON_RELEASED
#endif

/* A line longer than this is refused rather than buffered without end. */
#define MAX_LINE (1 << 20)

/* One per accepted connection, linked into server->control_clients: in holds bytes up to an
   unfinished line, out holds answers the socket has not yet taken. */
struct control_client {
	struct server *server;
	struct wl_list link;
	int fd;
	struct wl_event_source *source;
	char *in;
	size_t in_len;
	char *out;
	size_t out_len;
	/* Also counted in server->pending_syncs, so a departing client subtracts its share. */
	int syncs; /* sync commands waiting for the next frame */
	bool timing; /* lines end with the time they were written; frames too */
	/* Set on EOF, a read error or a failed send; the client is destroyed only at the end of
	   handle_client_fd, never while its commands are still running. */
	bool closing;
};

/* A gesture whose requester was this client later answers NULL, which control_reply ignores,
   instead of a freed client. */
static void client_destroy(struct control_client *client)
{
	struct server *server = client->server;
	server->pending_syncs -= client->syncs;
	if (server->tap.requester == client)
		server->tap.requester = NULL;
	if (server->click.requester == client)
		server->click.requester = NULL;
	wl_event_source_remove(client->source);
	close(client->fd);
	wl_list_remove(&client->link);
	free(client->in);
	free(client->out);
	free(client);
}

static void flush_out(struct control_client *client)
{
	/* Whatever is not sent stays at the front of out for the next writable event. MSG_NOSIGNAL
	   turns a vanished peer into an error instead of SIGPIPE, and any error other than EAGAIN
	   marks the client closing. */
	while (client->out_len > 0) {
		ssize_t n = send(client->fd, client->out, client->out_len, MSG_NOSIGNAL);
		if (n < 0) {
			if (errno == EINTR)
				continue;
			if (errno != EAGAIN && errno != EWOULDBLOCK)
				client->closing = true;
			break;
		}
		memmove(client->out, client->out + n, client->out_len - (size_t)n);
		client->out_len -= (size_t)n;
	}
	/* Writable is asked for only while bytes remain, so the loop wakes to flush the rest without
	   spinning on a socket that is nearly always writable. */
	uint32_t mask = WL_EVENT_READABLE;
	if (client->out_len > 0)
		mask |= WL_EVENT_WRITABLE;
	wl_event_source_fd_update(client->source, mask);
}

/* " @<ms>": CLOCK_MONOTONIC in milliseconds, the clock a benchmark's own
 * time stamps use, so that times from both sides can be subtracted. */
static size_t format_time(char *buf, size_t size)
{
	struct timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	/* Whole milliseconds, then the nanoseconds within that millisecond as six digits: tv_sec 12
	   with tv_nsec 345678901 gives " @12345.678901". */
	int n = snprintf(buf, size, " @%lld.%06ld", (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000,
		now.tv_nsec % 1000000);
	return n > 0 ? (size_t)n : 0;
}

/* Appends text, the stamp when timing is on, and a newline. len is given, so text need not end
   with a NUL; running out of memory aborts. */
static void send_line(struct control_client *client, const char *text, size_t len)
{
	char stamp[48];
	size_t stamp_len = client->timing ? format_time(stamp, sizeof stamp) : 0;
	char *grown = realloc(client->out, client->out_len + len + stamp_len + 1);
	if (!grown)
		abort();
	client->out = grown;
	memcpy(client->out + client->out_len, text, len);
	memcpy(client->out + client->out_len + len, stamp, stamp_len);
	client->out[client->out_len + len + stamp_len] = '\n';
	client->out_len += len + stamp_len + 1;
	flush_out(client);
}

void control_reply(struct control_client *client, const char *reply)
{
	/* A NULL client is allowed, so an answer whose requester has gone is dropped. */
	if (client)
		send_line(client, reply, strlen(reply));
}

/* why is added raw, so callers pass it already escaped, with \s for each space, as every literal
   here is. */
static void reply_err(struct control_client *client, const char *why)
{
	struct line line;
	line_init(&line, "err");
	line_add_raw(&line, why);
	control_reply(client, line.data);
	line_finish(&line);
}

/* Each event line also goes to stdout and is flushed at once, so a reader of the compositor's
   output sees it without delay. */
void control_broadcast(struct server *server, struct line *line)
{
	struct control_client *client;
	wl_list_for_each(client, &server->control_clients, link)
		send_line(client, line->data, line->len);
	fprintf(stdout, "%s\n", line->data);
	fflush(stdout);
}

void emit(struct server *server, const char *name, const char *fmt, ...)
{
	struct line line;
	line_init(&line, name);
	va_list args;
	va_start(args, fmt);
	/* Each letter s, u or i takes one argument of that type; other letters take none. For example,
	   fmt "si" adds a string and then an int32. */
	for (const char *f = fmt; *f; ++f) {
		if (*f == 's')
			line_add_str(&line, va_arg(args, const char *));
		else if (*f == 'u')
			line_add_u32(&line, va_arg(args, uint32_t));
		else if (*f == 'i')
			line_add_i32(&line, va_arg(args, int32_t));
	}
	va_end(args);
	control_broadcast(server, &line);
	line_finish(&line);
}

void control_frame_rendered(struct server *server)
{
	struct control_client *client;
	wl_list_for_each(client, &server->control_clients, link) {
		/* Only clients that sent timing get frame lines. */
		if (client->timing)
			send_line(client, "frame", strlen("frame"));
	}
}

void control_syncs_done(struct server *server)
{
	struct control_client *client;
	wl_list_for_each(client, &server->control_clients, link) {
		/* Each sync waiting gets its own "ok", so a client that sent two syncs reads two lines.
		   Every count is drained, which is why the server total can be reset to zero. */
		for (; client->syncs > 0; client->syncs--)
			control_reply(client, "ok");
	}
	server->pending_syncs = 0;
}

/* --- commands --- */

struct command {
	struct server *server;
	struct control_client *client;
	int argc;
	/* These point into the client's in buffer and stay valid only while run_command runs. */
	char **argv; /* argv[0] is the command name; arguments still escaped */
};

static bool need_context(struct command *cmd, struct im_context **context)
{
	*context = cmd->server->current;
	/* The error tells apart no input method bound at all from a bound one with no active context. */
	if (!*context) {
		reply_err(cmd->client, cmd->server->input_method
			? "no\\scontext" : "no\\sinput\\smethod\\sbound");
		return false;
	}
	return true;
}

/* Positions go out as the protocol's uint but tests pass negative values on
 * purpose, so either spelling of the 32 bits is accepted. */
static bool parse_bits(const char *arg, uint32_t *out)
{
	int32_t s;
	/* "-1" is accepted as 4294967295, and so is "4294967295" itself, through parse_u32. */
	if (parse_i32(arg, &s)) {
		*out = (uint32_t)s;
		return true;
	}
	return parse_u32(arg, out);
}

static bool text_arg(struct command *cmd, int index)
{
	/* Unescapes in place: text arrives escaped because a plain space would split it into separate
	   arguments. */
	if (line_unescape(cmd->argv[index]) < 0) {
		reply_err(cmd->client, "bad\\sescape");
		return false;
	}
	return true;
}

/* activate, or refocus: the deactivation of the current context and the
 * new activation in one batch, as when the focus moves between fields. */
static void cmd_activate(struct command *cmd, bool refocus)
{
	struct server *server = cmd->server;
	uint32_t cursor = 0, anchor = 0;
	/* Usage and numbers are checked before the input method, so a malformed command gets its usage
	   error even when nothing is bound. */
	if (cmd->argc != 1 && cmd->argc != 4) {
		reply_err(cmd->client, refocus ? "usage:\\srefocus\\s[text\\scursor\\sanchor]"
					       : "usage:\\sactivate\\s[text\\scursor\\sanchor]");
		return;
	}
	if (cmd->argc == 4) {
		if (!text_arg(cmd, 1))
			return;
		if (!parse_bits(cmd->argv[2], &cursor) || !parse_bits(cmd->argv[3], &anchor)) {
		reply_err(cmd->client, "bad\\snumber");
		return;
	}
	}
	if (!server->input_method) {
		reply_err(cmd->client, "no\\sinput\\smethod\\sbound");
		return;
	}
	/* Deactivate and activate go out back to back, before the loop returns, as on a focus move.
	   With no current context, refocus acts like activate. */
	if (refocus && server->current)
		input_method_deactivate(server->current);
	struct im_context *context = input_method_activate(server, NULL);
	if (!context) {
		reply_err(cmd->client, "cannot\\screate\\scontext");
		return;
	}
	/* Surrounding text follows the new context, so the keyboard receives it for that context. */
	if (cmd->argc == 4)
		input_method_send_surrounding_text(context, cmd->argv[1], cursor, anchor);
	control_reply(cmd->client, "ok");
}

static void cmd_deactivate(struct command *cmd)
{
	struct im_context *context;
	if (cmd->argc != 1) {
		reply_err(cmd->client, "usage:\\sdeactivate");
		return;
	}
	if (!need_context(cmd, &context))
		return;
	/* Sent again on an already deactivated context, too: tests check that
	 * the keyboard copes with a repeated deactivate. */
	input_method_deactivate(context);
	control_reply(cmd->client, "ok");
}

static void cmd_surrounding_text(struct command *cmd)
{
	struct im_context *context;
	uint32_t cursor, anchor;
	if (cmd->argc != 4) {
		reply_err(cmd->client, "usage:\\ssurrounding_text\\stext\\scursor\\sanchor");
		return;
	}
	if (!text_arg(cmd, 1))
		return;
	if (!parse_bits(cmd->argv[2], &cursor) || !parse_bits(cmd->argv[3], &anchor)) {
		reply_err(cmd->client, "bad\\snumber");
		return;
	}
	if (!need_context(cmd, &context))
		return;
	input_method_send_surrounding_text(context, cmd->argv[1], cursor, anchor);
	control_reply(cmd->client, "ok");
}

static void cmd_reset(struct command *cmd)
{
	struct im_context *context;
	if (cmd->argc != 1) {
		reply_err(cmd->client, "usage:\\sreset");
		return;
	}
	if (!need_context(cmd, &context))
		return;
	zwp_input_method_context_v1_send_reset(context->resource);
	control_reply(cmd->client, "ok");
}

/* Commands whose arguments are two numbers sent on the context. */
static void cmd_two_numbers(struct command *cmd, const char *usage,
	void (*send)(struct wl_resource *, uint32_t, uint32_t))
{
	struct im_context *context;
	uint32_t a, b;
	if (cmd->argc != 3) {
		reply_err(cmd->client, usage);
		return;
	}
	if (!parse_bits(cmd->argv[1], &a) || !parse_bits(cmd->argv[2], &b)) {
		reply_err(cmd->client, "bad\\snumber");
		return;
	}
	if (!need_context(cmd, &context))
		return;
	send(context->resource, a, b);
	control_reply(cmd->client, "ok");
}

static void cmd_commit_state(struct command *cmd)
{
	struct im_context *context;
	uint32_t serial;
	if (cmd->argc != 2) {
		reply_err(cmd->client, "usage:\\scommit_state\\sserial");
		return;
	}
	if (!parse_bits(cmd->argv[1], &serial)) {
		reply_err(cmd->client, "bad\\snumber");
		return;
	}
	if (!need_context(cmd, &context))
		return;
	zwp_input_method_context_v1_send_commit_state(context->resource, serial);
	control_reply(cmd->client, "ok");
}

static void cmd_preferred_language(struct command *cmd)
{
	struct im_context *context;
	if (cmd->argc > 2) {
		reply_err(cmd->client, "usage:\\spreferred_language\\s[text]");
		return;
	}
	if (cmd->argc == 2 && !text_arg(cmd, 1))
		return;
	if (!need_context(cmd, &context))
		return;
	/* Without an argument, NULL goes as the language. */
	zwp_input_method_context_v1_send_preferred_language(context->resource,
		cmd->argc == 2 ? cmd->argv[1] : NULL);
	control_reply(cmd->client, "ok");
}

static void gesture_release(struct gesture *gesture)
{
	struct server *server = gesture->server;
	uint32_t now = server_now_msec();
	if (gesture->touch) {
		/* Touch id 0, the one cmd_press put down. */
		wlr_seat_touch_notify_up(server->seat, now, 0);
		wlr_seat_touch_notify_frame(server->seat);
	} else {
		wlr_seat_pointer_notify_button(server->seat, now, BTN_LEFT, BUTTON_RELEASED);
		wlr_seat_pointer_notify_frame(server->seat);
	}
	/* Clearing both lets the next press through instead of answering "busy". */
	gesture->active = false;
	gesture->held = false;
	control_reply(gesture->requester, "ok");
	gesture->requester = NULL;
}

static int handle_gesture_timer(void *data)
{
	gesture_release(data);
	/* The timer is not rearmed; the next tap or click sets it again. */
	return 0;
}

/* tap/click X Y [ms]: press at output coordinates, release after ms. The
 * answer comes after the release, so the next command sees both.
 * touch_down X Y (hold), button_down X Y (hold): the touch (the button)
 * stays down until touch_up (button_up); the answer
 * comes at once, so a test can look at the screen while a key is held. */
static void cmd_press(struct command *cmd, struct gesture *gesture, bool hold)
{
	struct server *server = cmd->server;
	double x, y;
	/* The default hold of a tap or click when no ms is given. */
	uint32_t ms = 60;
	/* A held press takes exactly X and Y; a duration is refused. */
	if (hold && cmd->argc != 3) {
		reply_err(cmd->client, gesture->touch ? "usage:\\stouch_down\\sX\\sY"
		                                      : "usage:\\sbutton_down\\sX\\sY");
		return;
	}
	if (cmd->argc != 3 && cmd->argc != 4) {
		reply_err(cmd->client, "usage:\\stap|click\\sX\\sY\\s[ms]");
		return;
	}
	if (!parse_double(cmd->argv[1], &x) || !parse_double(cmd->argv[2], &y)
			|| (cmd->argc == 4 && !parse_u32(cmd->argv[3], &ms))) {
		reply_err(cmd->client, "bad\\snumber");
		return;
	}
	/* tap and touch_down share server->tap, so a touch_down while a tap's timer runs answers
	   "busy"; clicks use a separate gesture. */
	if (gesture->active) {
		reply_err(cmd->client, "busy");
		return;
	}
	double sx, sy;
	struct window *window = NULL;
	/* Output coordinates become surface-local sx and sy. A surface can be found with window left
	   NULL, and then the focus stays where it is. */
	struct wlr_surface *surface = window_surface_at(server, x, y, &sx, &sy, &window);
	if (!surface) {
		reply_err(cmd->client, "no\\swindow\\sthere");
		return;
	}

	/* Touching or clicking a window gives it the focus, as on a device;
	 * the keyboard's own windows never take it. */
	if (window)
		window_focus(server, window);
	uint32_t now = server_now_msec();
	if (gesture->touch) {
		wlr_seat_touch_notify_down(server->seat, surface, now, 0, sx, sy);
		wlr_seat_touch_notify_frame(server->seat);
	} else {
		/* The pointer enters the surface first so that the motion and button go to it. */
		wlr_seat_pointer_notify_enter(server->seat, surface, sx, sy);
		wlr_seat_pointer_notify_motion(server->seat, now, sx, sy);
		wlr_seat_pointer_notify_button(server->seat, now, BTN_LEFT, BUTTON_PRESSED);
		wlr_seat_pointer_notify_frame(server->seat);
	}
	gesture->active = true;
	if (hold) {
		gesture->held = true;
		/* No one is waiting: the answer goes out now, and cmd_release names the requester later. */
		gesture->requester = NULL;
		control_reply(cmd->client, "ok");
		return;
	}
	gesture->requester = cmd->client;
	/* Created once per gesture, then reused; control_fini removes it. */
	if (!gesture->timer)
		gesture->timer = wl_event_loop_add_timer(server->loop, handle_gesture_timer, gesture);
	/* With ms 0 the release and its answer happen before this returns. */
	if (ms == 0)
		gesture_release(gesture);
	else
		wl_event_source_timer_update(gesture->timer, (int)ms);
}

/* touch_up, button_up: ends the touch (or the button press) that
 * touch_down (button_down) holds; answered after the up. */
static void cmd_release(struct command *cmd, struct gesture *gesture)
{
	if (cmd->argc != 1) {
		reply_err(cmd->client, gesture->touch ? "usage:\\stouch_up" : "usage:\\sbutton_up");
		return;
	}
	/* A tap's own timer ends a tap; only a held touch is ours to end. */
	if (!gesture->held) {
		reply_err(cmd->client, gesture->touch ? "no\\stouch\\sheld" : "no\\sbutton\\sheld");
		return;
	}
	/* The release answers this client. */
	gesture->requester = cmd->client;
	gesture_release(gesture);
}

static void describe_window(struct window *window, void *data)
{
	struct control_client *client = data;
	struct line line;
	line_init(&line, "window");
	window_describe(window, &line);
	/* One "window" line per mapped window, all before the final "ok". */
	send_line(client, line.data, line.len);
	line_finish(&line);
}

static void cmd_windows(struct command *cmd)
{
	if (cmd->argc != 1) {
		reply_err(cmd->client, "usage:\\swindows");
		return;
	}
	window_for_each_mapped(cmd->server, describe_window, cmd->client);
	control_reply(cmd->client, "ok");
}

static void cmd_sync(struct command *cmd)
{
	if (cmd->argc != 1) {
		reply_err(cmd->client, "usage:\\ssync");
		return;
	}
	/* No answer now: the client waits until control_syncs_done answers it. */
	cmd->client->syncs++;
	server_request_sync(cmd->server);
}

/* For benchmarks: every line to this client from now on, the answer
 * included, ends with the time it was written, and a `frame` line follows
 * each frame that was rendered. Other clients and stdout stay as they are. */
static void cmd_timing(struct command *cmd)
{
	if (cmd->argc != 1) {
		reply_err(cmd->client, "usage:\\stiming");
		return;
	}
	/* Set before replying, so the "ok" itself already carries a stamp. */
	cmd->client->timing = true;
	control_reply(cmd->client, "ok");
}

/* Stops reading from every client for a while, as a busy compositor does:
 * what the clients send piles up in their sockets. */
static void cmd_stall(struct command *cmd)
{
	uint32_t ms;
	if (cmd->argc != 2 || !parse_bits(cmd->argv[1], &ms) || ms > 10000) {
		reply_err(cmd->client, "usage:\\sstall\\sms\\s(at\\smost\\s10000)");
		return;
	}
	/* The answer is queued and flushed first; the sleep then blocks the whole event loop, every
	   client included. 10000 ms gives 10,000,000 µs, which fits in the uint32. */
	control_reply(cmd->client, "ok");
	usleep(ms * 1000);
}

/* A new mode for the one output, as when a panel is turned: clients hear of
 * it through wl_output and xdg-output; their windows stay as they are. */
static void cmd_output_mode(struct command *cmd)
{
	int width = 0, height = 0;
	char tail;
	/* %c catches trailing text: "800x480" gives 2 and is taken, "800x480p" gives 3 and "800" gives
	   1, and both are refused. */
	if (cmd->argc != 2 || sscanf(cmd->argv[1], "%dx%d%c", &width, &height, &tail) != 2
			|| width <= 0 || height <= 0 || width > 8192 || height > 8192) {
		reply_err(cmd->client, "usage:\\soutput_mode\\sWxH");
		return;
	}
	struct wlr_output *output = cmd->server->output;
	if (!output) {
		reply_err(cmd->client, "no\\soutput");
		return;
	}
#if TOVI_WLR_SCENE_TREES
	struct wlr_output_state state;
	wlr_output_state_init(&state);
	wlr_output_state_set_custom_mode(&state, width, height, 0);
	bool taken = wlr_output_commit_state(output, &state);
	wlr_output_state_finish(&state);
#else
	wlr_output_set_custom_mode(output, width, height, 0);
	bool taken = wlr_output_commit(output);
#endif
	if (!taken) {
		reply_err(cmd->client, "mode\\snot\\staken");
		return;
	}
	/* A frame is scheduled so the new size gets drawn. */
	wlr_output_schedule_frame(output);
	control_reply(cmd->client, "ok");
}

static void cmd_quit(struct command *cmd)
{
	/* The reply is queued before the loop is told to stop. */
	control_reply(cmd->client, "ok");
	wl_display_terminate(cmd->server->display);
}

static void send_content_type(struct wl_resource *r, uint32_t a, uint32_t b)
{
	zwp_input_method_context_v1_send_content_type(r, a, b);
}

static void send_invoke_action(struct wl_resource *r, uint32_t a, uint32_t b)
{
	zwp_input_method_context_v1_send_invoke_action(r, a, b);
}

static void run_command(struct control_client *client, char *text)
{
	struct server *server = client->server;
	/* Split on every single space; an empty field is an empty argument. */
	int argc = 1;
	for (char *p = text; *p; ++p)
		argc += *p == ' ';
	/* "a  b" counts three fields, the middle one empty. calloc leaves argv[argc] NULL. */
	char **argv = calloc((size_t)argc + 1, sizeof *argv);
	if (!argv)
		abort();
	argv[0] = text;
	int n = 1;
	for (char *p = text; *p; ++p) {
		if (*p == ' ') {
			*p = '\0';
			argv[n++] = p + 1;
		}
	}
	struct command cmd = { server, client, argc, argv };
	const char *name = argv[0];

	if (strcmp(name, "activate") == 0)
		cmd_activate(&cmd, false);
	else if (strcmp(name, "refocus") == 0)
		cmd_activate(&cmd, true);
	else if (strcmp(name, "deactivate") == 0)
		cmd_deactivate(&cmd);
	else if (strcmp(name, "surrounding_text") == 0)
		cmd_surrounding_text(&cmd);
	else if (strcmp(name, "reset") == 0)
		cmd_reset(&cmd);
	else if (strcmp(name, "content_type") == 0)
		cmd_two_numbers(&cmd, "usage:\\scontent_type\\shint\\spurpose", send_content_type);
	else if (strcmp(name, "invoke_action") == 0)
		cmd_two_numbers(&cmd, "usage:\\sinvoke_action\\sbutton\\sindex", send_invoke_action);
	else if (strcmp(name, "commit_state") == 0)
		cmd_commit_state(&cmd);
	else if (strcmp(name, "preferred_language") == 0)
		cmd_preferred_language(&cmd);
	else if (strcmp(name, "tap") == 0)
		cmd_press(&cmd, &server->tap, false);
	else if (strcmp(name, "click") == 0)
		cmd_press(&cmd, &server->click, false);
	else if (strcmp(name, "touch_down") == 0)
		cmd_press(&cmd, &server->tap, true);
	else if (strcmp(name, "touch_up") == 0)
		cmd_release(&cmd, &server->tap);
	else if (strcmp(name, "button_down") == 0)
		cmd_press(&cmd, &server->click, true);
	else if (strcmp(name, "button_up") == 0)
		cmd_release(&cmd, &server->click);
	else if (strcmp(name, "windows") == 0)
		cmd_windows(&cmd);
	else if (strcmp(name, "sync") == 0)
		cmd_sync(&cmd);
	else if (strcmp(name, "timing") == 0)
		cmd_timing(&cmd);
	else if (strcmp(name, "stall") == 0)
		cmd_stall(&cmd);
	else if (strcmp(name, "output_mode") == 0)
		cmd_output_mode(&cmd);
	else if (strcmp(name, "quit") == 0)
		cmd_quit(&cmd);
	else
		reply_err(client, "unknown\\scommand");
	free(argv);
}

static int handle_client_fd(int fd, uint32_t mask, void *data)
{
	struct control_client *client = data;
	/* Pending answers are flushed before new commands add to them. */
	if (mask & WL_EVENT_WRITABLE)
		flush_out(client);
	if (mask & WL_EVENT_READABLE) {
		char buf[4096];
		ssize_t n = read(fd, buf, sizeof buf);
		/* A read of 0 is the peer closing; EAGAIN and EINTR only mean nothing more to read now. */
		if (n <= 0 && !(n < 0 && (errno == EAGAIN || errno == EINTR))) {
			client->closing = true;
		} else if (n > 0) {
			char *grown = realloc(client->in, client->in_len + (size_t)n + 1);
			if (!grown)
				abort();
			client->in = grown;
			memcpy(client->in + client->in_len, buf, (size_t)n);
			client->in_len += (size_t)n;
			char *start = client->in, *end;
			/* Once a client is closing, its remaining lines are not run. */
			while (!client->closing
					&& (end = memchr(start, '\n', client->in_len - (size_t)(start - client->in)))) {
				*end = '\0';
				/* CRLF lines are accepted too. */
				if (end > start && end[-1] == '\r')
					end[-1] = '\0';
				run_command(client, start);
				start = end + 1;
			}
			/* The unfinished tail moves to the front of the buffer, ready for the next read. */
			client->in_len -= (size_t)(start - client->in);
			memmove(client->in, start, client->in_len);
			/* More than 1 MiB with no newline: the partial line is discarded with an error. */
			if (client->in_len > MAX_LINE) {
				reply_err(client, "line\\stoo\\slong");
				client->in_len = 0;
			}
		}
	}
	/* Destruction comes last, after every use of client in this call. */
	if ((mask & (WL_EVENT_HANGUP | WL_EVENT_ERROR)) || client->closing)
		client_destroy(client);
	return 0;
}

static int handle_accept(int fd, uint32_t mask, void *data)
{
	(void)mask;
	struct server *server = data;
	/* A failed accept is ignored; the listener stays registered for the next one. */
	int cfd = accept4(fd, NULL, NULL, SOCK_NONBLOCK | SOCK_CLOEXEC);
	if (cfd < 0)
		return 0;
	struct control_client *client = calloc(1, sizeof *client);
	if (!client) {
		close(cfd);
		return 0;
	}
	client->server = server;
	client->fd = cfd;
	client->source = wl_event_loop_add_fd(server->loop, cfd, WL_EVENT_READABLE,
		handle_client_fd, client);
	/* Added at the tail, so broadcasts reach clients in the order they connected. */
	wl_list_insert(server->control_clients.prev, &client->link);
	return 0;
}

bool control_init(struct server *server, const char *path)
{
	struct sockaddr_un addr = { .sun_family = AF_UNIX };
	/* sun_path needs room for the terminating NUL as well. */
	if (strlen(path) >= sizeof addr.sun_path) {
		wlr_log(WLR_ERROR, "control path too long: %s", path);
		return false;
	}
	strcpy(addr.sun_path, path);
	int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
	if (fd < 0)
		return false;
	/* Removes any file already at path, since bind fails on an existing one. */
	unlink(path);
	if (bind(fd, (struct sockaddr *)&addr, sizeof addr) < 0 || listen(fd, 16) < 0) {
		wlr_log_errno(WLR_ERROR, "cannot listen on %s", path);
		close(fd);
		return false;
	}
	server->control_fd = fd;
	server->control_path = strdup(path);
	server->control_source = wl_event_loop_add_fd(server->loop, fd, WL_EVENT_READABLE,
		handle_accept, server);
	return true;
}

void control_fini(struct server *server)
{
	struct control_client *client, *tmp;
	wl_list_for_each_safe(client, tmp, &server->control_clients, link) {
		/* Sends what the socket takes now; anything left over is lost with the client. */
		flush_out(client);
		client_destroy(client);
	}
	if (server->control_source)
		wl_event_source_remove(server->control_source);
	if (server->control_fd >= 0)
		close(server->control_fd);
	if (server->control_path) {
		unlink(server->control_path);
		free(server->control_path);
	}
	/* The gesture timers belong to the server rather than to any one client, so they are removed
	   here. */
	if (server->tap.timer)
		wl_event_source_remove(server->tap.timer);
	if (server->click.timer)
		wl_event_source_remove(server->click.timer);
}
