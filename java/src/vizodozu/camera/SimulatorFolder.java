package vizodozu.camera;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.AccessDeniedException;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Locale;
import java.util.Set;

import com.google.gson.GsonBuilder;
import com.google.gson.JsonArray;
import com.google.gson.JsonElement;
import com.google.gson.JsonObject;
import com.google.gson.JsonParser;

/**
 * A product folder that plays a camera with the simulated camera SDK: the
 * library, the simulated SDK and the converter, with the simulator's data file
 * {@value #DATA_FILE} beside them. The data file chooses the camera model, the
 * noise seed and the faults that the simulated SDK answers with; the SDK reads
 * it when the camera is opened, so a change here takes effect at the next
 * {@link Camera#open} (releasing the camera unloads the SDK).
 *
 * <pre>{@code
 * SimulatorFolder folder = SimulatorFolder.copyToNewFolder(stage, scratch, "session-");
 * folder.selectModel("color12-p1");
 * folder.addFault("Kavri_ArmCamera", 0x80230011, 2);   // the second arm fails
 * try (Camera camera = Camera.open(folder.path().toString())) { ... }
 * }</pre>
 *
 * <p>A JVM binds the native methods to the first library file it loads, so a
 * program (or a test) that changes models keeps one copy and rewrites its data
 * file. The data file is read and written with Gson
 * ({@code com.google.code.gson}), which must be on the class path.
 *
 * <p><b>Changes.</b> The simulated SDK ignores a whole data file that it
 * cannot use, so every change is checked before it is written: a model the
 * data file does not list, an entry point the camera SDK does not have or a
 * call number below 1 is refused with {@link IllegalArgumentException}; a data
 * file that is not a JSON object, or whose {@code "simulation"},
 * {@code "faults"} or {@code "models"} are not of their kinds, with an
 * {@link IOException} that names the file and what is wrong. While a camera of
 * this JVM is open from this folder its SDK has read the data file already, so
 * a change is refused with {@link IllegalStateException} rather than left
 * unseen until some later open. A change writes the whole data file anew into
 * a file of its own that then replaces the old one: a failure (a read-only
 * folder or file, a full disk) leaves the old file as it was. Comments in the
 * data file are not kept.
 */
public final class SimulatorFolder {
    /** The simulator's data file, beside the simulated SDK. */
    public static final String DATA_FILE = "Ymra_cam.json";
    /** The folder of a release package that holds the simulated SDK, the converter and the data file. */
    private static final String PACKAGE_SIMULATOR = "simulator";
    /** The files of the simulated camera in a staged product folder. */
    private static final List<String> STAGED =
        Collections.unmodifiableList(Arrays.asList(LibraryFolder.LIBRARY, LibraryFolder.CAMERA_SDK,
                                                   LibraryFolder.CONVERTER, DATA_FILE));
    /**
     * The camera SDK's entry points, the ones a fault can be set on: the build
     * writes them from the library's own list into the jar beside this class.
     */
    private static final String ENTRY_POINTS_RESOURCE = "sdk-entry-points.txt";

    private final Path folder;

    private SimulatorFolder(Path folder) {
        this.folder = folder;
    }

    /**
     * Copies the files of a staged product folder (the three libraries and the
     * data file) into a folder, made where missing; files there of the same
     * names are replaced. An unpacked release package serves as well: its
     * library, and the simulated SDK, converter and data file of its
     * {@code simulator} folder, are copied side by side.
     *
     * @param stage the folder the build staged the library and the simulated stand-ins in, or an unpacked
     *     release package
     * @param folder the folder to copy them into
     * @return the copy
     * @throws IOException when a file cannot be copied, or the stage lacks one of the four files (the message
     *     names the ones it lacks)
     */
    public static SimulatorFolder copy(Path stage, Path folder) throws IOException {
        return copy(sources(stage), folder);
    }

    /**
     * Copies a staged product folder into a new folder of its own.
     *
     * @param stage the folder the build staged the library and the simulated stand-ins in, or an unpacked
     *     release package
     * @param parent where the new folder is made
     * @param prefix the start of the new folder's name
     * @return the copy
     * @throws IOException when the stage lacks one of the four files (before any folder is made), the folder
     *     cannot be made or a file cannot be copied
     */
    public static SimulatorFolder copyToNewFolder(Path stage, Path parent, String prefix) throws IOException {
        List<Path> files = sources(stage);
        return copy(files, Files.createTempDirectory(parent, prefix));
    }

    private static SimulatorFolder copy(List<Path> files, Path folder) throws IOException {
        Files.createDirectories(folder);
        for (Path file : files)
            Files.copy(file, folder.resolve(file.getFileName().toString()), StandardCopyOption.REPLACE_EXISTING);
        return new SimulatorFolder(folder);
    }

    // The files to copy: every file of a stage, or the library and the
    // simulator folder's files of an unpacked package.
    private static List<Path> sources(Path stage) throws IOException {
        if (!Files.isDirectory(stage)) throw new IOException(stage + " is no folder");
        Path simulator = stage.resolve(PACKAGE_SIMULATOR);
        List<Path> files = new ArrayList<>();
        if (Files.isDirectory(simulator) && !Files.exists(stage.resolve(DATA_FILE))) {
            for (String name : STAGED)
                files.add((name.equals(LibraryFolder.LIBRARY) ? stage : simulator).resolve(name));
        } else {
            try (DirectoryStream<Path> all = Files.newDirectoryStream(stage)) {
                for (Path file : all)
                    if (Files.isRegularFile(file)) files.add(file);
            }
        }
        List<String> lacking = new ArrayList<>();
        for (String name : STAGED) {
            boolean found = false;
            for (Path file : files)
                found |= file.getFileName().toString().equals(name) && Files.isRegularFile(file);
            if (!found) lacking.add(name);
        }
        if (!lacking.isEmpty())
            throw new IOException(stage + " is not a folder of the simulated camera (a stage, or an unpacked release "
                                  + "package with its " + PACKAGE_SIMULATOR + " folder): it lacks "
                                  + String.join(", ", lacking));
        return files;
    }

    /**
     * A folder that already holds the simulated camera, for instance one copied before.
     *
     * @param folder the folder
     * @return the folder, its data file as it is
     * @throws IOException when the folder holds no data file
     */
    public static SimulatorFolder of(Path folder) throws IOException {
        if (!Files.isRegularFile(folder.resolve(DATA_FILE)))
            throw new IOException("no " + DATA_FILE + " in " + folder + ": not a folder of the simulated camera");
        return new SimulatorFolder(folder);
    }

    /**
     * The folder, to be given to {@link Camera#open}.
     *
     * @return the folder
     */
    public Path path() {
        return folder;
    }

    /**
     * The simulator's data file in this folder.
     *
     * @return the file's path
     */
    public Path dataFile() {
        return folder.resolve(DATA_FILE);
    }

    /**
     * The names of the camera models the data file lists, in its order. These
     * are the models {@link #selectModel} takes (the simulated SDK also knows
     * the models it was built with, which the data file shipped with it lists).
     *
     * @return the model names
     * @throws IOException when the data file cannot be read, is not a JSON object, or its
     *     {@code "models"} is not a list of objects each with a {@code "name"}
     */
    public List<String> models() throws IOException {
        List<String> names = new ArrayList<>();
        JsonElement models = read().get("models");
        if (models == null) return names;
        if (!models.isJsonArray()) throw malformed("\"models\" is not a list");
        for (JsonElement model : models.getAsJsonArray()) {
            JsonElement name = model.isJsonObject() ? model.getAsJsonObject().get("name") : null;
            if (name == null || !name.isJsonPrimitive() || !name.getAsJsonPrimitive().isString())
                throw malformed("model " + (names.size() + 1) + " of \"models\" has no \"name\"");
            names.add(name.getAsString());
        }
        return names;
    }

    /**
     * Chooses the camera model of the next open.
     *
     * @param model a name that {@link #models} lists
     * @throws IllegalArgumentException for a model the data file does not list
     * @throws IllegalStateException while a camera is open from this folder
     * @throws IOException when the data file cannot be read or written, or is malformed
     */
    public void selectModel(String model) throws IOException {
        requireNoOpenCamera();
        List<String> known = models();
        if (!known.contains(model))
            throw new IllegalArgumentException("unknown model '" + model + "'; " + DATA_FILE + " lists " + known);
        JsonObject data = read();
        data.addProperty("model", model);
        write(data);
    }

    /**
     * Sets the seed of the simulated noise, taken at the next arm after the next open.
     * Every value is a seed: the simulator takes its 64 bits as an unsigned number,
     * so -1 is the seed 2<sup>64</sup> - 1.
     *
     * @param seed the seed
     * @throws IllegalStateException while a camera is open from this folder
     * @throws IOException when the data file cannot be read or written, or is malformed
     */
    public void setSeed(long seed) throws IOException {
        requireNoOpenCamera();
        JsonObject data = read();
        simulation(data).addProperty("seed", seed);
        write(data);
    }

    /**
     * Makes every call of an SDK entry point answer a code without doing anything.
     *
     * @param entryPoint the camera SDK entry point, e.g. {@code Kavri_ArmCamera}
     * @param code the result code it answers
     * @throws IllegalArgumentException for an entry point the camera SDK does not have
     * @throws IllegalStateException while a camera is open from this folder
     * @throws IOException when the data file cannot be read or written, or is malformed
     */
    public void addFault(String entryPoint, int code) throws IOException {
        addFault(entryPoint, code, null, 0);
    }

    /**
     * Makes one call of an SDK entry point answer a code without doing anything.
     *
     * @param entryPoint the camera SDK entry point, e.g. {@code Kavri_ArmCamera}
     * @param code the result code it answers
     * @param nth which call after the open, from 1
     * @throws IllegalArgumentException for an entry point the camera SDK does not have, or nth below 1
     * @throws IllegalStateException while a camera is open from this folder
     * @throws IOException when the data file cannot be read or written, or is malformed
     */
    public void addFault(String entryPoint, int code, int nth) throws IOException {
        addFault(entryPoint, code, "nth", nth);
    }

    /**
     * Makes a call of an SDK entry point and every later one answer a code without doing anything.
     *
     * @param entryPoint the camera SDK entry point, e.g. {@code Kavri_ArmCamera}
     * @param code the result code they answer
     * @param from the first failing call after the open, from 1
     * @throws IllegalArgumentException for an entry point the camera SDK does not have, or from below 1
     * @throws IllegalStateException while a camera is open from this folder
     * @throws IOException when the data file cannot be read or written, or is malformed
     */
    public void addFaultFrom(String entryPoint, int code, int from) throws IOException {
        addFault(entryPoint, code, "from", from);
    }

    /**
     * Removes every fault from the data file.
     *
     * @throws IllegalStateException while a camera is open from this folder
     * @throws IOException when the data file cannot be read or written, or is malformed
     */
    public void clearFaults() throws IOException {
        requireNoOpenCamera();
        JsonObject data = read();
        simulation(data).add("faults", new JsonArray());
        write(data);
    }

    /** The camera SDK's entry points, which faults can be set on. */
    static Set<String> entryPoints() {
        return EntryPoints.NAMES;
    }

    // Read once, at the first use.
    private static final class EntryPoints {
        static final Set<String> NAMES = read();

        private static Set<String> read() {
            Set<String> names = new LinkedHashSet<>();
            try (InputStream in = SimulatorFolder.class.getResourceAsStream(ENTRY_POINTS_RESOURCE)) {
                if (in == null)
                    throw new IllegalStateException(ENTRY_POINTS_RESOURCE + " is missing beside "
                                                    + SimulatorFolder.class.getName() + " in the client's jar");
                BufferedReader lines = new BufferedReader(new InputStreamReader(in, StandardCharsets.UTF_8));
                for (String line; (line = lines.readLine()) != null;)
                    if (!line.isEmpty()) names.add(line);
            } catch (IOException e) {
                throw new UncheckedIOException(e);
            }
            return Collections.unmodifiableSet(names);
        }
    }

    private void addFault(String entryPoint, int code, String when, int call) throws IOException {
        requireEntryPoint(entryPoint);
        if (when != null && call < 1) throw new IllegalArgumentException(when + " " + call + ": calls count from 1");
        requireNoOpenCamera();
        JsonObject fault = new JsonObject();
        fault.addProperty("entryPoint", entryPoint);
        // As text: the simulator reads "0x..." codes unsigned, as the SDK's codes are.
        fault.addProperty("code", String.format(Locale.ROOT, "0x%08X", code));
        if (when != null) fault.addProperty(when, call);
        JsonObject data = read();
        member(simulation(data), "faults", new JsonArray(), "\"faults\" of \"simulation\" is not a list")
            .getAsJsonArray().add(fault);
        write(data);
    }

    private static void requireEntryPoint(String entryPoint) {
        Set<String> names = entryPoints();
        if (names.contains(entryPoint)) return;
        // A name off only in its letters' case or without its prefix.
        String hint = "";
        for (String name : names)
            if (name.equalsIgnoreCase(String.valueOf(entryPoint))
                || name.substring(name.indexOf('_') + 1).equalsIgnoreCase(String.valueOf(entryPoint)))
                hint = "; did you mean " + name + "?";
        throw new IllegalArgumentException("the camera SDK has no entry point '" + entryPoint + "'" + hint);
    }

    private void requireNoOpenCamera() throws IOException {
        try {
            Camera.retryFailedClose();
        } catch (CameraException e) {
            throw new IllegalStateException("a camera open from " + folder + " could not be closed: " + e.getMessage(),
                                            e);
        }
        if (Camera.isOpenFrom(folder.toFile().getCanonicalPath()))
            throw new IllegalStateException("a camera is open from " + folder + ": its simulated SDK read " + DATA_FILE
                                            + " when it was opened and takes a change only at the next open; close "
                                            + "the camera first");
    }

    private JsonObject simulation(JsonObject data) throws IOException {
        return member(data, "simulation", new JsonObject(), "\"simulation\" is not an object").getAsJsonObject();
    }

    /** The parent's member, added as the empty value when missing; refused when it is of another kind. */
    private JsonElement member(JsonObject parent, String name, JsonElement empty, String otherKind)
        throws IOException {
        JsonElement member = parent.get(name);
        if (member == null) {
            parent.add(name, empty);
            return empty;
        }
        if (member.getClass() != empty.getClass()) throw malformed(otherKind);
        return member;
    }

    private IOException malformed(String what) {
        return new IOException(dataFile() + ": " + what + ", so the simulated SDK ignores the file");
    }

    private JsonObject read() throws IOException {
        byte[] bytes;
        try {
            bytes = Files.readAllBytes(dataFile());
        } catch (NoSuchFileException e) {
            throw new IOException("no " + DATA_FILE + " in " + folder + " (any more)", e);
        }
        JsonElement data;
        try {
            data = JsonParser.parseString(new String(bytes, StandardCharsets.UTF_8));
        } catch (RuntimeException e) {
            throw new IOException(dataFile() + " is not a JSON object: " + e.getMessage(), e);
        }
        if (!data.isJsonObject()) throw new IOException(dataFile() + " is not a JSON object");
        return data.getAsJsonObject();
    }

    // A file of its own first, then moved over the data file, so that the
    // data file is either the old one or the new one whatever fails.
    private void write(JsonObject data) throws IOException {
        Path file = dataFile();
        if (!Files.isWritable(file)) throw new AccessDeniedException(file.toString(), null, "read-only");
        byte[] text = (new GsonBuilder().setPrettyPrinting().disableHtmlEscaping().create().toJson(data) + "\n")
                          .getBytes(StandardCharsets.UTF_8);
        Path written;
        try {
            written = Files.createTempFile(folder, DATA_FILE + "-", ".new");
        } catch (AccessDeniedException e) {
            throw new AccessDeniedException(folder.toString(), null,
                                            "read-only folder: cannot write " + DATA_FILE + " there");
        }
        try {
            Files.write(written, text);
            try {
                Files.setPosixFilePermissions(written, Files.getPosixFilePermissions(file));
            } catch (UnsupportedOperationException e) {
                // Not a POSIX file system: the new file has the folder's usual rights.
            }
            try {
                Files.move(written, file, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
            } catch (AtomicMoveNotSupportedException e) {
                Files.move(written, file, StandardCopyOption.REPLACE_EXISTING);
            }
        } finally {
            Files.deleteIfExists(written);
        }
    }
}
