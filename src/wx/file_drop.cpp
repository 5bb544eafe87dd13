#include "wx/file_drop.h"

#include <gtk/gtk.h>
#include <wx/toplevel.h>

#include <cstring>

namespace pelmora {
namespace {

std::vector<std::string> DroppedPaths(GtkSelectionData* data) {
    std::vector<std::string> uris;
    gchar** list = gtk_selection_data_get_uris(data);
    for (gchar** uri = list; uri && *uri; ++uri) uris.emplace_back(*uri);
    g_strfreev(list);
    return LocalPathsOfUris(uris);
}

void OnDragDataReceived(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint,
                        guint, gpointer handler) {
    const std::vector<std::string> paths = DroppedPaths(data);
    if (!paths.empty()) (*static_cast<DroppedFilesHandler*>(handler))(paths);
}

void DeleteHandler(gpointer handler, GClosure*) {
    delete static_cast<DroppedFilesHandler*>(handler);
}

}  // namespace

std::vector<std::string> LocalPathsOfUris(const std::vector<std::string>& uris) {
    std::vector<std::string> paths;
    for (const std::string& uri : uris) {
        gchar* host = nullptr;
        gchar* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
        // A file of another machine has a path that may name a different file here.
        const bool local = host == nullptr || *host == '\0' || std::strcmp(host, "localhost") == 0;
        if (path && local) paths.emplace_back(path);
        g_free(path);
        g_free(host);
    }
    return paths;
}

void AcceptDroppedFiles(wxTopLevelWindow& window, DroppedFilesHandler handler) {
    GtkWidget* widget = GTK_WIDGET(window.GetHandle());
    static const GtkTargetEntry kUriList[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
    // File managers offer copy, move or link; the files stay where they are whichever is taken.
    gtk_drag_dest_set(
        widget, GTK_DEST_DEFAULT_ALL, kUriList, 1,
        static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
    g_signal_connect_data(widget, "drag-data-received", G_CALLBACK(OnDragDataReceived),
                          new DroppedFilesHandler(std::move(handler)), DeleteHandler,
                          static_cast<GConnectFlags>(0));
}

}  // namespace pelmora
