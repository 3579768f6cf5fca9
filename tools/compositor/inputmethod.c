/*
 * Serves the input-method global to one client at a time and, for each activated editor field,
 * creates a context object on that client that relays what the input method sends to the field's
 * text-input resource. Each context request is first reported as an event line through emit, then
 * forwarded to the target chosen by relay_target and reported again under a "ti_" name. Contexts
 * live on server->contexts, with server->current pointing to the newest, and the text_input and
 * former links tie them to fields. input_method_forget_field and the resource destroy callback
 * clear these links. input_method_init must run before any activation because it builds the
 * interface copy that contexts are created with.
 */
#include "server.h"

#include <stdlib.h>
#include <string.h>
#include <wlr/util/log.h>

#include "input-method-unstable-v1-tovi-server-protocol.h"
#include "text-input-unstable-v1-server-protocol.h"

/*
 * The published protocol does not let preferred_language carry a null
 * string, and libwayland refuses to marshal one. Tests need to send it, so
 * contexts are created with a copy of the interface whose preferred_language
 * event allows null. The wire format is the same.
 */
static struct wl_interface context_interface;
/* Receives event_count messages from the published table, so that count has to fit in these 16
   slots. */
static struct wl_message context_events[16];

static void init_context_interface(void)
{
	/* A set name means the copy was already made, so later calls leave the table and its patched
	   signature alone. */
	if (context_interface.name)
		return;
	/* The struct copy keeps name, version and requests; only the events pointer is swapped below. */
	context_interface = zwp_input_method_context_v1_interface;
	int count = context_interface.event_count;
	memcpy(context_events, context_interface.events, sizeof(struct wl_message) * count);
	for (int i = 0; i < count; ++i) {
		/* "?s" is libwayland's signature for a nullable string, and it replaces this event's
		   signature in the copy only. */
		if (strcmp(context_events[i].name, "preferred_language") == 0)
			context_events[i].signature = "?s";
	}
	context_interface.events = context_events;
}

static struct im_context *context_from(struct wl_resource *resource)
{
	return wl_resource_get_user_data(resource);
}

/* The paired editor field, if the context still has one, or the field it
 * was paired with before its deactivation, while no newer context has it. */
static struct wl_resource *relay_target(struct wl_resource *resource)
{
	struct im_context *context = context_from(resource);
	if (!context)
		return NULL;
	if (context->text_input)
		return context->text_input->resource;
	/* A former field counts only while it has no context of its own, so once a newer context takes
	   that field, this older one stops reaching it. */
	if (context->former && !context->former->context)
		return context->former->resource;
	return NULL;
}

static void handle_destroy(struct wl_client *client, struct wl_resource *resource)
{
	(void)client;
	struct im_context *context = context_from(resource);
	/* Reported before destruction; destroying the resource runs handle_context_resource_destroy,
	   which unlinks and frees the context. */
	emit(context->server, "destroy", "");
	wl_resource_destroy(resource);
}

static void handle_commit_string(struct wl_client *client, struct wl_resource *resource,
	uint32_t serial, const char *text)
{
	(void)client;
	struct im_context *context = context_from(resource);
	/* Every relaying handler follows this order: report the request, forward it only if
	   relay_target finds a field, and report the "ti_" line only after forwarding, so a missing
	   "ti_" line shows the request was dropped. */
	emit(context->server, "commit_string", "us", serial, text);
	struct wl_resource *ti = relay_target(resource);
	if (ti) {
		zwp_text_input_v1_send_commit_string(ti, serial, text);
		emit(context->server, "ti_commit_string", "us", serial, text);
	}
}

static void handle_preedit_string(struct wl_client *client, struct wl_resource *resource,
	uint32_t serial, const char *text, const char *commit)
{
	(void)client;
	struct im_context *context = context_from(resource);
	emit(context->server, "preedit_string", "uss", serial, text, commit);
	struct wl_resource *ti = relay_target(resource);
	if (ti) {
		zwp_text_input_v1_send_preedit_string(ti, serial, text, commit);
		emit(context->server, "ti_preedit_string", "uss", serial, text, commit);
	}
}

static void handle_preedit_styling(struct wl_client *client, struct wl_resource *resource,
	uint32_t index, uint32_t length, uint32_t style)
{
	(void)client;
	struct im_context *context = context_from(resource);
	emit(context->server, "preedit_styling", "uuu", index, length, style);
	struct wl_resource *ti = relay_target(resource);
	if (ti) {
		zwp_text_input_v1_send_preedit_styling(ti, index, length, style);
		emit(context->server, "ti_preedit_styling", "uuu", index, length, style);
	}
}

static void handle_preedit_cursor(struct wl_client *client, struct wl_resource *resource,
	int32_t index)
{
	(void)client;
	struct im_context *context = context_from(resource);
	emit(context->server, "preedit_cursor", "i", index);
	struct wl_resource *ti = relay_target(resource);
	if (ti) {
		zwp_text_input_v1_send_preedit_cursor(ti, index);
		emit(context->server, "ti_preedit_cursor", "i", index);
	}
}

static void handle_delete_surrounding_text(struct wl_client *client,
	struct wl_resource *resource, int32_t index, uint32_t length)
{
	(void)client;
	struct im_context *context = context_from(resource);
	emit(context->server, "delete_surrounding_text", "iu", index, length);
	struct wl_resource *ti = relay_target(resource);
	if (ti) {
		zwp_text_input_v1_send_delete_surrounding_text(ti, index, length);
		emit(context->server, "ti_delete_surrounding_text", "iu", index, length);
	}
}

static void handle_cursor_position(struct wl_client *client, struct wl_resource *resource,
	int32_t index, int32_t anchor)
{
	(void)client;
	struct im_context *context = context_from(resource);
	emit(context->server, "cursor_position", "ii", index, anchor);
	struct wl_resource *ti = relay_target(resource);
	if (ti) {
		zwp_text_input_v1_send_cursor_position(ti, index, anchor);
		emit(context->server, "ti_cursor_position", "ii", index, anchor);
	}
}

/* The map is a sequence of NUL-terminated modifier names; each becomes one
 * argument of the event line. */
static void emit_modifiers_map(struct server *server, const char *name, struct wl_array *map)
{
	struct line line;
	line_init(&line, name);
	const char *p = map->data, *end = p + map->size;
	while (p < end) {
		/* The scan is bounded by the bytes left, so a final name without a NUL stops at end, and p
		   then moves past end and the loop stops. Example: "Shift\0Ctrl\0" (size 11) gives the
		   line "modifiers_map Shift Ctrl", and an empty map gives the name alone. */
		size_t len = strnlen(p, (size_t)(end - p));
		line_add_text(&line, p, len);
		p += len + 1;
	}
	/* The line is broadcast before line_finish frees its buffer. */
	control_broadcast(server, &line);
	line_finish(&line);
}

static void handle_modifiers_map(struct wl_client *client, struct wl_resource *resource,
	struct wl_array *map)
{
	(void)client;
	struct im_context *context = context_from(resource);
	emit_modifiers_map(context->server, "modifiers_map", map);
	struct wl_resource *ti = relay_target(resource);
	if (ti) {
		/* The field receives the raw array unchanged, not the escaped names. */
		zwp_text_input_v1_send_modifiers_map(ti, map);
		emit_modifiers_map(context->server, "ti_modifiers_map", map);
	}
}

static void handle_keysym(struct wl_client *client, struct wl_resource *resource,
	uint32_t serial, uint32_t time, uint32_t sym, uint32_t state, uint32_t modifiers)
{
	(void)client;
	struct im_context *context = context_from(resource);
	emit(context->server, "keysym", "uuuuu", serial, time, sym, state, modifiers);
	struct wl_resource *ti = relay_target(resource);
	if (ti) {
		zwp_text_input_v1_send_keysym(ti, serial, time, sym, state, modifiers);
		emit(context->server, "ti_keysym", "uuuuu", serial, time, sym, state, modifiers);
	}
}

static void handle_keyboard_release(struct wl_client *client, struct wl_resource *resource)
{
	(void)client;
	/* The keyboard has no user data or destroy callback, so release only removes the object. */
	wl_resource_destroy(resource);
}

static const struct wl_keyboard_interface grabbed_keyboard_impl = {
	.release = handle_keyboard_release,
};

/* There is no hardware keyboard to grab; the input method gets a keyboard
 * object that stays silent. */
static void handle_grab_keyboard(struct wl_client *client, struct wl_resource *resource,
	uint32_t id)
{
	struct im_context *context = context_from(resource);
	/* The keyboard is always version 1 and is not stored, so nothing in this file ever sends
	   events on it. */
	struct wl_resource *keyboard = wl_resource_create(client, &wl_keyboard_interface, 1, id);
	if (!keyboard) {
		wl_client_post_no_memory(client);
		return;
	}
	wl_resource_set_implementation(keyboard, &grabbed_keyboard_impl, NULL, NULL);
	emit(context->server, "grab_keyboard", "");
}

static void handle_key(struct wl_client *client, struct wl_resource *resource,
	uint32_t serial, uint32_t time, uint32_t key, uint32_t state)
{
	(void)client;
	/* Key and modifier requests are only reported and never forwarded to a field. */
	emit(context_from(resource)->server, "key", "uuuu", serial, time, key, state);
}

static void handle_modifiers(struct wl_client *client, struct wl_resource *resource,
	uint32_t serial, uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group)
{
	(void)client;
	emit(context_from(resource)->server, "modifiers", "uuuuu",
		serial, depressed, latched, locked, group);
}

static void handle_language(struct wl_client *client, struct wl_resource *resource,
	uint32_t serial, const char *language)
{
	(void)client;
	struct im_context *context = context_from(resource);
	emit(context->server, "language", "us", serial, language);
	struct wl_resource *ti = relay_target(resource);
	if (ti) {
		zwp_text_input_v1_send_language(ti, serial, language);
		emit(context->server, "ti_language", "us", serial, language);
	}
}

static void handle_text_direction(struct wl_client *client, struct wl_resource *resource,
	uint32_t serial, uint32_t direction)
{
	(void)client;
	struct im_context *context = context_from(resource);
	emit(context->server, "text_direction", "uu", serial, direction);
	struct wl_resource *ti = relay_target(resource);
	if (ti) {
		zwp_text_input_v1_send_text_direction(ti, serial, direction);
		emit(context->server, "ti_text_direction", "uu", serial, direction);
	}
}

/* The keyboard hid itself. The field keeps its activation; it only learns
 * that the panel is gone. Valid on a context already deactivated. */
static void handle_deactivate(struct wl_client *client, struct wl_resource *resource)
{
	(void)client;
	struct im_context *context = context_from(resource);
	emit(context->server, "deactivate", "");
	struct wl_resource *ti = relay_target(resource);
	if (ti) {
		/* Here the field does not get the request itself but an input_panel_state of 0. */
		zwp_text_input_v1_send_input_panel_state(ti, 0);
		emit(context->server, "ti_input_panel_state", "u", 0);
	}
}

static const struct zwp_input_method_context_v1_interface context_impl = {
	.destroy = handle_destroy,
	.commit_string = handle_commit_string,
	.preedit_string = handle_preedit_string,
	.preedit_styling = handle_preedit_styling,
	.preedit_cursor = handle_preedit_cursor,
	.delete_surrounding_text = handle_delete_surrounding_text,
	.cursor_position = handle_cursor_position,
	.modifiers_map = handle_modifiers_map,
	.keysym = handle_keysym,
	.grab_keyboard = handle_grab_keyboard,
	.key = handle_key,
	.modifiers = handle_modifiers,
	.language = handle_language,
	.text_direction = handle_text_direction,
	.deactivate = handle_deactivate,
};

/* Runs however the context resource goes away. It clears server->current if it points here and
   tells the paired field through text_input_context_gone before unlinking and freeing. The NULL
   check covers resources without context data. */
static void handle_context_resource_destroy(struct wl_resource *resource)
{
	struct im_context *context = context_from(resource);
	if (!context)
		return;
	if (context->server->current == context)
		context->server->current = NULL;
	if (context->text_input)
		text_input_context_gone(context->text_input);
	wl_list_remove(&context->link);
	free(context);
}

/* Returns NULL if no input method is bound or allocation fails. Otherwise the new context is
   paired with text_input, put at the head of server->contexts, made current and announced to the
   input method by an activate event. bind_input_method stores the result in text_input->context. */
struct im_context *input_method_activate(struct server *server, struct text_input *text_input)
{
	if (!server->input_method)
		return NULL;
	struct wl_client *client = wl_resource_get_client(server->input_method);
	struct im_context *context = calloc(1, sizeof *context);
	if (!context)
		return NULL;
	/* Id 0 lets the server allocate the object, which the client first learns of through the
	   activate event. context_interface must already be filled by input_method_init. */
	context->resource = wl_resource_create(client, &context_interface, 1, 0);
	if (!context->resource) {
		free(context);
		wl_client_post_no_memory(client);
		return NULL;
	}
	context->server = server;
	context->text_input = text_input;
	context->active = true;
	/* The implementation and user data are set before activate is sent, so the context is complete
	   before the client can use it. */
	wl_resource_set_implementation(context->resource, &context_impl, context,
		handle_context_resource_destroy);
	wl_list_insert(&server->contexts, &context->link);
	server->current = context;
	zwp_input_method_v1_send_activate(server->input_method, context->resource);
	return context;
}

/* Afterwards no context's former link reaches text_input, so relay_target cannot return its
   resource that way. Links held in context->text_input are left alone. */
void input_method_forget_field(struct server *server, struct text_input *text_input)
{
	struct im_context *context;
	wl_list_for_each(context, &server->contexts, link) {
		if (context->former == text_input)
			context->former = NULL;
	}
}

/* Only clears the active flag and notifies the input method if one is still bound. The context
   resource and its text_input link stay, so relay_target can still forward its requests. */
void input_method_deactivate(struct im_context *context)
{
	context->active = false;
	if (context->server->input_method)
		zwp_input_method_v1_send_deactivate(context->server->input_method, context->resource);
}

void input_method_send_surrounding_text(struct im_context *context,
	const char *text, uint32_t cursor, uint32_t anchor)
{
	/* Sent on any context, whether or not it is still active. */
	zwp_input_method_context_v1_send_surrounding_text(context->resource, text, cursor, anchor);
}

static void handle_input_method_destroy(struct wl_resource *resource)
{
	struct server *server = wl_resource_get_user_data(resource);
	/* Only the resource recorded as the bound input method clears the slot, which lets the global
	   be bound again. Existing contexts are not destroyed here. */
	if (server->input_method != resource)
		return;
	server->input_method = NULL;
	emit(server, "im_unbound", "");
}

static void bind_input_method(struct wl_client *client, void *data, uint32_t version, uint32_t id)
{
	struct server *server = data;
	/* The version is the one the client asked for, which libwayland limits to the global's version
	   1. */
	struct wl_resource *resource =
		wl_resource_create(client, &zwp_input_method_v1_interface, (int)version, id);
	if (!resource) {
		wl_client_post_no_memory(client);
		return;
	}
	/* One keyboard at a time: a second input method would fight the first
	 * over every field. */
	if (server->input_method) {
		/* Posting a protocol error disconnects the second client, and the first binding stays in
		   place. */
		wl_resource_post_error(resource, WL_DISPLAY_ERROR_INVALID_OBJECT,
			"the input method is already bound");
		return;
	}
	/* There are no request handlers, only the destroy callback with the server as user data. */
	wl_resource_set_implementation(resource, NULL, server, handle_input_method_destroy);
	server->input_method = resource;
	window_restack_client(server, client);
	emit(server, "im_bound", "");

	/* A field that was focused before the keyboard (re)started gets it at
	 * once, as the keyboard's very first event. */
	struct text_input *text_input;
	/* The break activates at most one field, the first in list order that has a surface but no
	   context. */
	wl_list_for_each(text_input, &server->text_inputs, link) {
		if (text_input->surface && !text_input->context) {
			text_input->context = input_method_activate(server, text_input);
			break;
		}
	}
}

bool input_method_init(struct server *server)
{
	init_context_interface();
	/* Version 1 is advertised, and false is returned only if the global cannot be created. */
	server->input_method_global = wl_global_create(server->display,
		&zwp_input_method_v1_interface, 1, server, bind_input_method);
	return server->input_method_global != NULL;
}
