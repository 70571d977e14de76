import ij.Prefs;

import java.io.File;
import java.net.URISyntaxException;
import java.net.URL;
import java.security.CodeSource;

/**
 * Where the plugin finds the folder with VizodozuCameraNative.dll, the camera
 * SDK and the converter: the ImageJ preference set by Camera Folder..., else
 * the system property of the same name (for a launcher that knows the
 * folder), else a folder "VizodozuCamera" beside the plugin's jar.
 */
final class IjCameraFolder {
    static final String KEY = "vizodozu.camera.folder";
    static final String DEFAULT_NAME = "VizodozuCamera";
    static final String LIBRARY_FILE = "VizodozuCameraNative.dll";

    private IjCameraFolder() {}

    /** The folder to open the camera from; never null. */
    static String resolve() {
        String preferred = Prefs.get(KEY, "");
        if (!preferred.trim().isEmpty()) return preferred.trim();
        String property = System.getProperty(KEY, "");
        if (!property.trim().isEmpty()) return property.trim();
        return besideThePlugin().getPath();
    }

    /** Remembers a folder chosen by the user; ImageJ writes it to its preferences file when it quits. */
    static void remember(String folder) {
        Prefs.set(KEY, folder == null ? "" : folder.trim());
    }

    static boolean holdsLibrary(String folder) {
        return new File(folder, LIBRARY_FILE).isFile();
    }

    /** The default folder: beside the jar (or the class folder) this class was loaded from. */
    static File besideThePlugin() {
        File location = codeLocation();
        File parent = location.isFile() ? location.getParentFile() : location;
        return new File(parent, DEFAULT_NAME);
    }

    private static File codeLocation() {
        CodeSource source = IjCameraFolder.class.getProtectionDomain().getCodeSource();
        URL url = source == null ? null : source.getLocation();
        if (url == null) return new File(System.getProperty("user.dir"));
        try {
            return new File(url.toURI());  // decodes spaces and the like in Windows paths
        } catch (URISyntaxException | IllegalArgumentException e) {
            return new File(url.getPath());
        }
    }
}
