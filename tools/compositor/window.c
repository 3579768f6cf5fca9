/*
 * Turns xdg toplevels into windows placed in the scene layers, keeps the keyboard focus, and
 * reports window changes as control lines. Each toplevel gets a window whose scene subtree starts
 * disabled under app_layer and which is appended to server.windows. On map the subtree is enabled,
 * moved to im_layer if its client is the bound input method (app_layer otherwise) and raised, its
 * input region is recorded, a map line is sent and the window is focused. Commits re-check the
 * region and broadcast input_region when it changes; unmap hides the window and moves the focus;
 * destroy unlinks and frees it. Popups hang below their parent's tree, found through xdg->data.
 */
#include "server.h"

#include <pixman.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wlr/types/wlr_keyboard.h>
#include <wlr/types/wlr_scene.h>
#include <wlr/types/wlr_seat.h>
#if TOVI_WLR_SCENE_TREES
#include <wlr/types/wlr_compositor.h>
#else
#include <wlr/types/wlr_surface.h>
#endif
#include <wlr/types/wlr_xdg_shell.h>

#if TOVI_WLR_SCENE_TREES
/* These macros give the code below one spelling across both scene APIs: where a tree's children
   live, which link threads them, how a tree is passed as a parent, how to reach a node's parent
   node, and how to set a toplevel's activated state. */
#define SCENE_CHILDREN(tree) (&(tree)->children)
#define SCENE_LINK link
#define SCENE_PARENT(tree) (tree)
#define SCENE_PARENT_NODE(node) ((node)->parent ? &(node)->parent->node : NULL)
#define SET_ACTIVATED(xdg, on) wlr_xdg_toplevel_set_activated((xdg)->toplevel, on)
#else
#define SCENE_CHILDREN(tree) (&(tree)->node.state.children)
#define SCENE_LINK state.link
#define SCENE_PARENT(tree) (&(tree)->node)
#define SCENE_PARENT_NODE(node) ((node)->parent)
#define SET_ACTIVATED(xdg, on) wlr_xdg_toplevel_set_activated(xdg, on)
#endif

bool window_is_input_method_client(struct server *server, struct wl_client *client)
{
	/* False while no input method is bound. */
	return server->input_method && wl_resource_get_client(server->input_method) == client;
}

static struct wl_client *window_client(struct window *window)
{
	return wl_resource_get_client(window->xdg->resource);
}

static bool window_is_im(struct window *window)
{
	return window_is_input_method_client(window->server, window_client(window));
}

/* Input region in output coordinates, as "x,y,w,h" rectangles joined by ';',
 * or "none" when the window takes no input at all. */
static char *region_string(struct window *window)
{
	/* Example: a node at (100,50) with geometry at x=10, y=8 and one input box (0,0)-(300,200)
	   gives lx=90, ly=42 and the string "90,42,300,200". The caller frees the returned string. */
	struct wlr_surface *surface = window->xdg->surface;
	int lx = 0, ly = 0;
	wlr_scene_node_coords(window->node, &lx, &ly);
	/* The node sits at the window geometry; the surface origin is offset
	 * from it by the geometry's position. */
	struct wlr_box geometry;
	wlr_xdg_surface_get_geometry(window->xdg, &geometry);
	lx -= geometry.x;
	ly -= geometry.y;

	int count = 0;
	pixman_box32_t *boxes = pixman_region32_rectangles(&surface->input_region, &count);
	/* An empty input region has no rectangles and is reported as "none". */
	if (count == 0)
		return strdup("none");
	char *text = NULL;
	size_t size = 0;
	FILE *out = open_memstream(&text, &size);
	/* There is no fallback when the memory stream cannot be opened, so the compositor aborts. */
	if (!out)
		abort();
	for (int i = 0; i < count; ++i)
		fprintf(out, "%s%d,%d,%d,%d", i ? ";" : "",
			boxes[i].x1 + lx, boxes[i].y1 + ly,
			boxes[i].x2 - boxes[i].x1, boxes[i].y2 - boxes[i].y1);
	/* text and size hold the finished string only once the stream is closed. */
	fclose(out);
	return text;
}

/* <id> <app_id> <title> <x> <y> <w> <h> <input region> <im client 0|1> */
void window_describe(struct window *window, struct line *line)
{
	/* The reported x and y are the node's coordinates, that is, where the window geometry sits.
	   The region is added raw because its commas, semicolons and digits never contain a space. */
	struct wlr_box geometry;
	wlr_xdg_surface_get_geometry(window->xdg, &geometry);
	int lx = 0, ly = 0;
	wlr_scene_node_coords(window->node, &lx, &ly);
	line_add_u32(line, window->id);
	line_add_str(line, window->xdg->toplevel->app_id);
	line_add_str(line, window->xdg->toplevel->title);
	line_add_i32(line, lx);
	line_add_i32(line, ly);
	line_add_i32(line, geometry.width);
	line_add_i32(line, geometry.height);
	char *region = region_string(window);
	line_add_raw(line, region);
	free(region);
	line_add_u32(line, window_is_im(window) ? 1 : 0);
}

/* Sends the full description of the window as one broadcast line with the given event name. */
static void emit_window(struct window *window, const char *name)
{
	struct line line;
	line_init(&line, name);
	window_describe(window, &line);
	control_broadcast(window->server, &line);
	line_finish(&line);
}

/* Mapped windows in stacking order, bottom first: the applications, then
 * the keyboard's layer above them. */
void window_for_each_mapped(struct server *server,
	void (*callback)(struct window *window, void *data), void *data)
{
	struct wlr_scene_tree *layers[] = { server->app_layer, server->im_layer };
	for (size_t i = 0; i < 2; ++i) {
		struct wlr_scene_node *node;
		/* The scene child lists give the order; server.windows only maps each node back to its
		   window. Unmapped windows keep their disabled nodes in the layer and are skipped. */
		wl_list_for_each(node, SCENE_CHILDREN(layers[i]), SCENE_LINK) {
			struct window *window;
			wl_list_for_each(window, &server->windows, link) {
				if (window->node == node && window->mapped)
					callback(window, data);
			}
		}
	}
}

static void remember_app_window(struct window *window, void *data)
{
	/* Windows arrive bottom first, so the last application window seen is the topmost one. */
	struct window **topmost = data;
	if (!window_is_im(window))
		*topmost = window;
}

static struct window *topmost_app_window(struct server *server)
{
	struct window *topmost = NULL;
	window_for_each_mapped(server, remember_app_window, &topmost);
	return topmost;
}

void window_focus(struct server *server, struct window *window)
{
	/* The keyboard never takes the focus from the field it types into. */
	if (window && window_is_im(window))
		return;
	/* Focusing the window that already has the focus does nothing, so it is neither raised nor
	   entered again. */
	if (server->focused == window)
		return;
	if (server->focused)
		SET_ACTIVATED(server->focused->xdg, false);
	server->focused = window;
	if (!window) {
		wlr_seat_keyboard_notify_clear_focus(server->seat);
		return;
	}
	/* Raising acts within the window's own layer, so an application window never rises above
	   im_layer. */
	wlr_scene_node_raise_to_top(window->node);
	SET_ACTIVATED(window->xdg, true);
	struct wlr_keyboard *keyboard = wlr_seat_get_keyboard(server->seat);
	/* The keys already held and the modifiers are passed on when the seat has a keyboard;
	   otherwise enter goes out with none. */
	if (keyboard)
		wlr_seat_keyboard_notify_enter(server->seat, window->xdg->surface,
			keyboard->keycodes, keyboard->num_keycodes, &keyboard->modifiers);
	else
		wlr_seat_keyboard_notify_enter(server->seat, window->xdg->surface, NULL, 0, NULL);
}

/* The focused window went away or became the keyboard's: the focus moves to
 * the topmost application window, or nowhere. */
static void focus_next(struct server *server)
{
	/* Needs a focused window. Clearing server->focused first keeps window_focus from deactivating
	   the same window a second time. The old window, now unmapped or belonging to the input
	   method, is never the one topmost_app_window picks. */
	SET_ACTIVATED(server->focused->xdg, false);
	server->focused = NULL;
	wlr_seat_keyboard_notify_clear_focus(server->seat);
	window_focus(server, topmost_app_window(server));
}

static void place(struct window *window)
{
	struct server *server = window->server;
	struct wlr_scene_tree *layer = window_is_im(window) ? server->im_layer : server->app_layer;
	/* Reparenting happens only when the layer changes. Raising afterwards puts a window that is
	   newly mapped or moved on top of its layer. */
	if (window->node->parent != SCENE_PARENT(layer))
		wlr_scene_node_reparent(window->node, SCENE_PARENT(layer));
	wlr_scene_node_raise_to_top(window->node);
}

/* Called when a client binds the input method: its windows move above all
 * others and lose the focus if they had it. */
void window_restack_client(struct server *server, struct wl_client *client)
{
	struct window *window;
	wl_list_for_each(window, &server->windows, link) {
		/* Unmapped windows are left alone; place picks their layer when they next map. */
		if (window_client(window) != client || !window->mapped)
			continue;
		place(window);
		if (server->focused == window)
			focus_next(server);
	}
}

static void handle_map(struct wl_listener *listener, void *data)
{
	(void)data;
	struct window *window = wl_container_of(listener, window, map);
	window->mapped = true;
	wlr_scene_node_set_enabled(window->node, true);
	place(window);
	/* A window that maps again replaces the region recorded from its earlier map. The region is
	   stored before the map line, so a first commit with the same region is not reported a second
	   time. */
	free(window->last_region);
	window->last_region = region_string(window);
	emit_window(window, "map");
	/* Focusing comes last, after the map line; window_focus ignores input-method windows. */
	window_focus(window->server, window);
}

static void handle_unmap(struct wl_listener *listener, void *data)
{
	(void)data;
	struct window *window = wl_container_of(listener, window, unmap);
	struct server *server = window->server;
	window->mapped = false;
	/* The node stays in its layer while disabled, so a later map only enables it and raises it
	   again. An unmap line carries just the id. */
	wlr_scene_node_set_enabled(window->node, false);
	struct line line;
	line_init(&line, "unmap");
	line_add_u32(&line, window->id);
	control_broadcast(server, &line);
	line_finish(&line);
	if (server->focused == window)
		focus_next(server);
}

static void handle_commit(struct wl_listener *listener, void *data)
{
	(void)data;
	struct window *window = wl_container_of(listener, window, commit);
#if TOVI_WLR_SCENE_TREES
	/* Any size the client likes. */
	if (window->xdg->initial_commit)
		wlr_xdg_toplevel_set_size(window->xdg->toplevel, 0, 0);
#endif
	/* Unmapped windows report no region changes. */
	if (!window->mapped)
		return;
	char *region = region_string(window);
	/* The new string is freed when it matches the last one, and kept as last_region otherwise. */
	if (window->last_region && strcmp(region, window->last_region) == 0) {
		free(region);
		return;
	}
	free(window->last_region);
	window->last_region = region;
	struct line line;
	line_init(&line, "input_region");
	line_add_u32(&line, window->id);
	line_add_raw(&line, region);
	control_broadcast(window->server, &line);
	line_finish(&line);
}

static void handle_destroy(struct wl_listener *listener, void *data)
{
	(void)data;
	struct window *window = wl_container_of(listener, window, destroy);
	/* The focus is cleared without choosing another window. */
	if (window->server->focused == window)
		window->server->focused = NULL;
	wl_list_remove(&window->map.link);
	wl_list_remove(&window->unmap.link);
	wl_list_remove(&window->destroy.link);
	wl_list_remove(&window->commit.link);
	wl_list_remove(&window->link);
	free(window->last_region);
	free(window);
}

static void handle_popup_commit(struct wl_listener *listener, void *data)
{
	(void)data;
	struct popup *popup = wl_container_of(listener, popup, commit);
#if TOVI_WLR_SCENE_TREES
	/* On the initial commit the popup is answered with its first configure. */
	if (popup->xdg->initial_commit)
		wlr_xdg_surface_schedule_configure(popup->xdg);
#else
	(void)popup;
#endif
}

static void handle_popup_destroy(struct wl_listener *listener, void *data)
{
	(void)data;
	struct popup *popup = wl_container_of(listener, popup, destroy);
	/* Only the tracking struct is freed; the popup's scene subtree is not touched here. */
	wl_list_remove(&popup->commit.link);
	wl_list_remove(&popup->destroy.link);
	free(popup);
}

/* Popups live in their parent's subtree; the scene helper keeps them at the
 * position the positioner asked for. */
static void add_popup(struct wlr_xdg_surface *xdg, struct wlr_surface *parent_surface)
{
#if TOVI_WLR_SCENE_TREES
	/* parent->data holds the parent's scene tree, set by add_window or an earlier add_popup, so
	   nested popups chain down the tree. Without a parent tree the popup gets no scene node and is
	   not drawn. */
	struct wlr_xdg_surface *parent = parent_surface
		? wlr_xdg_surface_try_from_wlr_surface(parent_surface) : NULL;
	if (parent && parent->data) {
		struct wlr_scene_tree *tree = wlr_scene_xdg_surface_create(parent->data, xdg);
		xdg->data = tree;
	}
#else
	struct wlr_xdg_surface *parent = wlr_xdg_surface_from_wlr_surface(parent_surface);
	if (parent && parent->data)
		xdg->data = wlr_scene_xdg_surface_create(parent->data, xdg);
#endif
	/* If this allocation fails, the popup may still be in the scene but gets no commit or destroy
	   listener. */
	struct popup *popup = calloc(1, sizeof *popup);
	if (!popup)
		return;
	popup->xdg = xdg;
	popup->commit.notify = handle_popup_commit;
	wl_signal_add(&xdg->surface->events.commit, &popup->commit);
	popup->destroy.notify = handle_popup_destroy;
	wl_signal_add(&xdg->events.destroy, &popup->destroy);
}

static void add_window(struct server *server, struct wlr_xdg_surface *xdg)
{
	struct window *window = calloc(1, sizeof *window);
	if (!window)
		return;
	window->server = server;
	/* Ids start at 1 and only count up, so they are never reused. */
	window->id = server->next_window_id++;
	window->xdg = xdg;
#if TOVI_WLR_SCENE_TREES
	struct wlr_scene_tree *tree = wlr_scene_xdg_surface_create(server->app_layer, xdg);
	window->node = &tree->node;
	xdg->data = tree;
	struct wl_signal *map = &xdg->surface->events.map, *unmap = &xdg->surface->events.unmap;
#else
	window->node = wlr_scene_xdg_surface_create(&server->app_layer->node, xdg);
	xdg->data = window->node;
	struct wl_signal *map = &xdg->events.map, *unmap = &xdg->events.unmap;
#endif
	/* The subtree stays hidden until the client maps the surface. */
	wlr_scene_node_set_enabled(window->node, false);

	window->map.notify = handle_map;
	wl_signal_add(map, &window->map);
	window->unmap.notify = handle_unmap;
	wl_signal_add(unmap, &window->unmap);
	window->destroy.notify = handle_destroy;
	wl_signal_add(&xdg->events.destroy, &window->destroy);
	window->commit.notify = handle_commit;
	wl_signal_add(&xdg->surface->events.commit, &window->commit);
	/* New windows go to the tail of server.windows. */
	wl_list_insert(server->windows.prev, &window->link);
}

#if TOVI_WLR_SCENE_TREES
static void handle_new_toplevel(struct wl_listener *listener, void *data)
{
	struct server *server = wl_container_of(listener, server, new_toplevel);
	struct wlr_xdg_toplevel *toplevel = data;
	add_window(server, toplevel->base);
}

static void handle_new_popup(struct wl_listener *listener, void *data)
{
	(void)listener;
	/* The popup needs no server, so the listener is unused. */
	struct wlr_xdg_popup *popup = data;
	add_popup(popup->base, popup->parent);
}
#else
static void handle_new_xdg_surface(struct wl_listener *listener, void *data)
{
	struct server *server = wl_container_of(listener, server, new_xdg_surface);
	struct wlr_xdg_surface *xdg = data;
	/* Surfaces with any other role get no window or popup. */
	if (xdg->role == WLR_XDG_SURFACE_ROLE_POPUP)
		add_popup(xdg, xdg->popup->parent);
	else if (xdg->role == WLR_XDG_SURFACE_ROLE_TOPLEVEL)
		add_window(server, xdg);
}
#endif

void window_listen(struct server *server)
{
#if TOVI_WLR_SCENE_TREES
	server->new_toplevel.notify = handle_new_toplevel;
	wl_signal_add(&server->xdg_shell->events.new_toplevel, &server->new_toplevel);
	server->new_popup.notify = handle_new_popup;
	wl_signal_add(&server->xdg_shell->events.new_popup, &server->new_popup);
#else
	server->new_xdg_surface.notify = handle_new_xdg_surface;
	wl_signal_add(&server->xdg_shell->events.new_surface, &server->new_xdg_surface);
#endif
}

struct window *window_from_surface(struct server *server, struct wlr_surface *surface)
{
	if (!surface)
		return NULL;
	/* Using the root surface lets a subsurface resolve to the window it belongs to. */
	surface = wlr_surface_get_root_surface(surface);
	struct window *window;
	wl_list_for_each(window, &server->windows, link) {
		if (window->xdg->surface == surface)
			return window;
	}
	return NULL;
}

static struct window *window_from_node(struct server *server, struct wlr_scene_node *node)
{
	/* Climbs from the hit node towards the root until it meets a window's node, so a hit on a
	   popup or a subsurface resolves to its toplevel window. Hitting the root without a match
	   gives NULL. */
	for (; node; node = SCENE_PARENT_NODE(node)) {
		struct window *window;
		wl_list_for_each(window, &server->windows, link) {
			if (window->node == node)
				return window;
		}
	}
	return NULL;
}

struct wlr_surface *window_surface_at(struct server *server, double x, double y,
	double *sx, double *sy, struct window **window)
{
	/* The scene looks at the input regions, so a masked-out part of the
	 * keyboard lets the touch through to the window below. */
#if TOVI_WLR_SCENE_TREES
	struct wlr_scene_node *node = wlr_scene_node_at(&server->scene->tree.node, x, y, sx, sy);
	/* A hit on the backdrop rectangle, or on anything other than a buffer, gives NULL. */
	if (!node || node->type != WLR_SCENE_NODE_BUFFER)
		return NULL;
	struct wlr_scene_surface *scene_surface =
		wlr_scene_surface_try_from_buffer(wlr_scene_buffer_from_node(node));
	if (!scene_surface)
		return NULL;
	struct wlr_surface *surface = scene_surface->surface;
#else
	struct wlr_scene_node *node = wlr_scene_node_at(&server->scene->node, x, y, sx, sy);
	if (!node || node->type != WLR_SCENE_NODE_SURFACE)
		return NULL;
	struct wlr_surface *surface = wlr_scene_surface_from_node(node)->surface;
#endif
	/* On the NULL returns above, *window is left untouched; sx and sy are the surface-local
	   coordinates filled in by wlr_scene_node_at. */
	if (window)
		*window = window_from_node(server, node);
	return surface;
}
