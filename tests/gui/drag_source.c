/* A small window that offers files as a file manager does: drag from anywhere in it and it
 * hands out the files named on its command line as text/uri-list. It places itself at X,Y and
 * tells its progress on stdout: "ready" once shown, "begin" when a drag started, "accepted" when
 * the window under the pointer takes the drop, "end" when the drag ended. Usage: pelmora-drag-source X Y FILE... */

#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>

static char** uris;

static void Tell(const char* what) {
    printf("%s\n", what);
    fflush(stdout);
}

static void OnActionChanged(GdkDragContext* context, GdkDragAction action, gpointer data) {
    (void)context, (void)data;
    if (action != 0) Tell("accepted");
}

static void OnDragBegin(GtkWidget* widget, GdkDragContext* context, gpointer data) {
    (void)widget, (void)data;
    g_signal_connect(context, "action-changed", G_CALLBACK(OnActionChanged), NULL);
    Tell("begin");
}

static void OnDragEnd(GtkWidget* widget, GdkDragContext* context, gpointer data) {
    (void)widget, (void)context, (void)data;
    Tell("end");
}

static void OnDragDataGet(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* selection,
                          guint info, guint time, gpointer data) {
    (void)widget, (void)context, (void)info, (void)time, (void)data;
    gtk_selection_data_set_uris(selection, uris);
}

static gboolean OnMapped(GtkWidget* widget, GdkEvent* event, gpointer data) {
    (void)widget, (void)event, (void)data;
    Tell("ready");
    return FALSE;
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc < 4) {
        fprintf(stderr, "usage: %s X Y FILE...\n", argv[0]);
        return 2;
    }
    uris = g_new0(char*, (gsize)argc - 2);
    for (int i = 3; i < argc; ++i) uris[i - 3] = g_filename_to_uri(argv[i], NULL, NULL);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "pelmora-drag-source");
    gtk_window_set_default_size(GTK_WINDOW(window), 120, 80);
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    gtk_window_move(GTK_WINDOW(window), atoi(argv[1]), atoi(argv[2]));
    GtkWidget* area = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window), area);
    static const GtkTargetEntry targets[] = {{"text/uri-list", 0, 0}};
    gtk_drag_source_set(area, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY);
    g_signal_connect(area, "drag-begin", G_CALLBACK(OnDragBegin), NULL);
    g_signal_connect(area, "drag-end", G_CALLBACK(OnDragEnd), NULL);
    g_signal_connect(area, "drag-data-get", G_CALLBACK(OnDragDataGet), NULL);
    g_signal_connect(window, "map-event", G_CALLBACK(OnMapped), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
