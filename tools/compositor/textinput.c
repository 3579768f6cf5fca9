/*
 * Serves text-input-unstable-v1 fields and pairs each one with an input-method context. Activating
 * a field ends the activation of every other field, then opens a context with
 * input_method_activate and sends enter. Deactivation, destruction of the focused surface and
 * destruction of the field itself all go through end_activation. That function clears
 * text_input.context and im_context.text_input together, records the field as the context's
 * former, and deactivates the context. Field requests are broadcast as ti_* lines and, while the
 * field has a context, forwarded as the matching context event. text_input_context_gone clears
 * only the field's pointer.
 */
#include "server.h"

#include <stdlib.h>
#if TOVI_WLR_SCENE_TREES
#include <wlr/types/wlr_compositor.h>
#else
#include <wlr/types/wlr_surface.h>
#endif

#include "input-method-unstable-v1-tovi-server-protocol.h"
#include "text-input-unstable-v1-server-protocol.h"

/*
 * Server side of text-input-unstable-v1, paired with the input method the
 * way the two protocols are meant to meet: activating a field opens a new
 * input-method context, the field's state flows to the context as events and
 * what the input method sends on the context flows back to the field.
 * Event lines: ti_<request> for what the field asked, ti_<event> for what it
 * was sent.
 */

static struct text_input *text_input_from(struct wl_resource *resource)
{
	/* The user data is the struct text_input that handle_create_text_input set on the resource. */
	return wl_resource_get_user_data(resource);
}

static struct wl_resource *context_of(struct text_input *text_input)
{
	/* NULL while the field is unpaired, so the handlers below report a request but forward
	   nothing. */
	return text_input->context ? text_input->context->resource : NULL;
}

static void unfocus(struct text_input *text_input)
{
	/* The destroy listener is linked only while a surface is set, so it is removed only then.
	   Re-initialising its link keeps it safe to remove again later. */
	if (text_input->surface) {
		wl_list_remove(&text_input->surface_destroy.link);
		wl_list_init(&text_input->surface_destroy.link);
		text_input->surface = NULL;
	}
}

/* Ends the pairing: the input method is told, the field loses its focus. */
static void end_activation(struct text_input *text_input, bool send_leave)
{
	struct im_context *context = text_input->context;
	if (context) {
		/* Both pointers are cleared and former is set before input_method_deactivate runs. That
		   way the deactivated context no longer names an active field, yet later requests on it
		   can still reach this one through former. */
		text_input->context = NULL;
		context->text_input = NULL;
		context->former = text_input;
		input_method_deactivate(context);
	}
	if (text_input->surface) {
		unfocus(text_input);
		/* No leave is sent when the surface is being destroyed or the field's own resource is
		   going away; both of those callers pass false. */
		if (send_leave) {
			zwp_text_input_v1_send_leave(text_input->resource);
			emit(text_input->server, "ti_leave", "");
		}
	}
}

void text_input_context_gone(struct text_input *text_input)
{
	/* Only the field's side is cleared; the context's own pointers are not touched. */
	text_input->context = NULL;
}

static void handle_surface_destroy(struct wl_listener *listener, void *data)
{
	(void)data;
	struct text_input *text_input = wl_container_of(listener, text_input, surface_destroy);
	/* The surface is gone, so the pairing ends without a leave; end_activation also unlinks this
	   listener through unfocus. */
	end_activation(text_input, false);
}

static void handle_activate(struct wl_client *client, struct wl_resource *resource,
	struct wl_resource *seat, struct wl_resource *surface_resource)
{
	(void)client;
	(void)seat;
	struct text_input *text_input = text_input_from(resource);
	struct server *server = text_input->server;
	struct wlr_surface *surface = wlr_surface_from_resource(surface_resource);
	struct window *window = window_from_surface(server, surface);
	/* The window id is 0 when the surface's root belongs to no known toplevel. */
	emit(server, "ti_activate", "u", window ? window->id : 0);

	/* One field at a time has the keyboard. */
	struct text_input *other;
	/* If field A is active and field B activates, A is sent leave and its context is deactivated
	   before B gets a context. */
	wl_list_for_each(other, &server->text_inputs, link) {
		if (other != text_input && (other->context || other->surface))
			end_activation(other, true);
	}
	/* A field that activates again ends its own earlier pairing first, so each activation opens a
	   fresh context. */
	end_activation(text_input, true);
	/* After this, no earlier context relays to this field through former, so the new context is
	   its only path. */
	input_method_forget_field(server, text_input);

	text_input->surface = surface;
	text_input->surface_destroy.notify = handle_surface_destroy;
	/* The destroy listener is attached before the context opens, so a destroyed surface always
	   ends this activation. */
	wl_signal_add(&surface->events.destroy, &text_input->surface_destroy);
	/* The forwarding handlers below check for a NULL context before sending anything to the input
	   method. */
	text_input->context = input_method_activate(server, text_input);
	/* Enter is sent even when no context was obtained. */
	zwp_text_input_v1_send_enter(resource, surface_resource);
	emit(server, "ti_enter", "u", window ? window->id : 0);
}

static void handle_deactivate(struct wl_client *client, struct wl_resource *resource,
	struct wl_resource *seat)
{
	(void)client;
	(void)seat;
	struct text_input *text_input = text_input_from(resource);
	emit(text_input->server, "ti_deactivate", "");
	end_activation(text_input, true);
}

static void handle_show_input_panel(struct wl_client *client, struct wl_resource *resource)
{
	(void)client;
	/* Input-panel requests are only reported, never forwarded. */
	emit(text_input_from(resource)->server, "ti_show_input_panel", "");
}

static void handle_hide_input_panel(struct wl_client *client, struct wl_resource *resource)
{
	(void)client;
	emit(text_input_from(resource)->server, "ti_hide_input_panel", "");
}

static void handle_reset(struct wl_client *client, struct wl_resource *resource)
{
	(void)client;
	struct text_input *text_input = text_input_from(resource);
	emit(text_input->server, "ti_reset", "");
	if (context_of(text_input))
		zwp_input_method_context_v1_send_reset(context_of(text_input));
}

static void handle_set_surrounding_text(struct wl_client *client, struct wl_resource *resource,
	const char *text, uint32_t cursor, uint32_t anchor)
{
	(void)client;
	struct text_input *text_input = text_input_from(resource);
	emit(text_input->server, "ti_set_surrounding_text", "suu", text, cursor, anchor);
	/* Surrounding text goes through the input-method side's helper instead of a direct context
	   event. */
	if (text_input->context)
		input_method_send_surrounding_text(text_input->context, text, cursor, anchor);
}

static void handle_set_content_type(struct wl_client *client, struct wl_resource *resource,
	uint32_t hint, uint32_t purpose)
{
	(void)client;
	struct text_input *text_input = text_input_from(resource);
	emit(text_input->server, "ti_set_content_type", "uu", hint, purpose);
	if (context_of(text_input))
		zwp_input_method_context_v1_send_content_type(context_of(text_input), hint, purpose);
}

static void handle_set_cursor_rectangle(struct wl_client *client, struct wl_resource *resource,
	int32_t x, int32_t y, int32_t width, int32_t height)
{
	(void)client;
	/* The cursor rectangle is only reported; no context event carries it. */
	emit(text_input_from(resource)->server, "ti_set_cursor_rectangle", "iiii",
		x, y, width, height);
}

static void handle_set_preferred_language(struct wl_client *client,
	struct wl_resource *resource, const char *language)
{
	(void)client;
	struct text_input *text_input = text_input_from(resource);
	emit(text_input->server, "ti_set_preferred_language", "s", language);
	if (context_of(text_input))
		zwp_input_method_context_v1_send_preferred_language(context_of(text_input), language);
}

static void handle_commit_state(struct wl_client *client, struct wl_resource *resource,
	uint32_t serial)
{
	(void)client;
	struct text_input *text_input = text_input_from(resource);
	emit(text_input->server, "ti_commit_state", "u", serial);
	/* The serial is forwarded unchanged, so the field's and the context's serials match. */
	if (context_of(text_input))
		zwp_input_method_context_v1_send_commit_state(context_of(text_input), serial);
}

static void handle_invoke_action(struct wl_client *client, struct wl_resource *resource,
	uint32_t button, uint32_t index)
{
	(void)client;
	struct text_input *text_input = text_input_from(resource);
	emit(text_input->server, "ti_invoke_action", "uu", button, index);
	if (context_of(text_input))
		zwp_input_method_context_v1_send_invoke_action(context_of(text_input), button, index);
}

static const struct zwp_text_input_v1_interface text_input_impl = {
	.activate = handle_activate,
	.deactivate = handle_deactivate,
	.show_input_panel = handle_show_input_panel,
	.hide_input_panel = handle_hide_input_panel,
	.reset = handle_reset,
	.set_surrounding_text = handle_set_surrounding_text,
	.set_content_type = handle_set_content_type,
	.set_cursor_rectangle = handle_set_cursor_rectangle,
	.set_preferred_language = handle_set_preferred_language,
	.commit_state = handle_commit_state,
	.invoke_action = handle_invoke_action,
};

static void handle_text_input_resource_destroy(struct wl_resource *resource)
{
	struct text_input *text_input = text_input_from(resource);
	/* The field is forgotten by past contexts before it is freed, so no former pointer is left
	   aimed at freed memory. */
	end_activation(text_input, false);
	input_method_forget_field(text_input->server, text_input);
	wl_list_remove(&text_input->link);
	free(text_input);
}

static void handle_create_text_input(struct wl_client *client, struct wl_resource *resource,
	uint32_t id)
{
	struct server *server = wl_resource_get_user_data(resource);
	/* calloc leaves context and surface NULL, which is what the unpaired state requires. */
	struct text_input *text_input = calloc(1, sizeof *text_input);
	if (!text_input) {
		wl_client_post_no_memory(client);
		return;
	}
	/* The text-input resource is always created at version 1. */
	text_input->resource = wl_resource_create(client, &zwp_text_input_v1_interface, 1, id);
	if (!text_input->resource) {
		free(text_input);
		wl_client_post_no_memory(client);
		return;
	}
	text_input->server = server;
	/* An initialised, empty link lets unfocus and later removals work even before the first
	   activation. */
	wl_list_init(&text_input->surface_destroy.link);
	wl_resource_set_implementation(text_input->resource, &text_input_impl, text_input,
		handle_text_input_resource_destroy);
	wl_list_insert(&server->text_inputs, &text_input->link);
}

static const struct zwp_text_input_manager_v1_interface manager_impl = {
	.create_text_input = handle_create_text_input,
};

static void bind_manager(struct wl_client *client, void *data, uint32_t version, uint32_t id)
{
	struct wl_resource *resource =
		wl_resource_create(client, &zwp_text_input_manager_v1_interface, (int)version, id);
	if (!resource) {
		wl_client_post_no_memory(client);
		return;
	}
	/* The manager holds no state of its own, so it gets no destroy handler; its user data is the
	   server, which handle_create_text_input reads. */
	wl_resource_set_implementation(resource, &manager_impl, data, NULL);
}

bool text_input_init(struct server *server)
{
	/* The global is advertised at version 1 with the server as its data. */
	server->text_input_global = wl_global_create(server->display,
		&zwp_text_input_manager_v1_interface, 1, server, bind_manager);
	return server->text_input_global != NULL;
}
