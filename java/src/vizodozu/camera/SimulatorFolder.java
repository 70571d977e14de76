package vizodozu.camera;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;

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
 */
public final class SimulatorFolder {
    /** The simulator's data file, beside the simulated SDK. */
    public static final String DATA_FILE = "Ymra_cam.json";
    /** The folder of a release package that holds the simulated SDK, the converter and the data file. */
    private static final String PACKAGE_SIMULATOR = "simulator";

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
     * @throws IOException when a file cannot be copied, or the stage holds no data file
     */
    public static SimulatorFolder copy(Path stage, Path folder) throws IOException {
        Path simulator = stage.resolve(PACKAGE_SIMULATOR);
        if (Files.isRegularFile(stage.resolve(LibraryFolder.LIBRARY)) && Files.isRegularFile(simulator.resolve(DATA_FILE))) {
            Files.createDirectories(folder);
            copyFile(stage, LibraryFolder.LIBRARY, folder);
            for (String name : new String[] {LibraryFolder.CAMERA_SDK, LibraryFolder.CONVERTER, DATA_FILE})
                copyFile(simulator, name, folder);
            return new SimulatorFolder(folder);
        }
        if (!Files.isRegularFile(stage.resolve(DATA_FILE)))
            throw new IOException("no " + DATA_FILE + " in " + stage + ": not a folder of the simulated camera");
        Files.createDirectories(folder);
        try (DirectoryStream<Path> files = Files.newDirectoryStream(stage)) {
            for (Path file : files)
                if (Files.isRegularFile(file))
                    Files.copy(file, folder.resolve(file.getFileName()), StandardCopyOption.REPLACE_EXISTING);
        }
        return new SimulatorFolder(folder);
    }

    private static void copyFile(Path from, String name, Path to) throws IOException {
        Files.copy(from.resolve(name), to.resolve(name), StandardCopyOption.REPLACE_EXISTING);
    }

    /**
     * Copies a staged product folder into a new folder of its own.
     *
     * @param stage the folder the build staged the library and the simulated stand-ins in, or an unpacked
     *     release package
     * @param parent where the new folder is made
     * @param prefix the start of the new folder's name
     * @return the copy
     * @throws IOException when the folder cannot be made or a file cannot be copied
     */
    public static SimulatorFolder copyToNewFolder(Path stage, Path parent, String prefix) throws IOException {
        return copy(stage, Files.createTempDirectory(parent, prefix));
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
            throw new IOException("no " + DATA_FILE + " in " + folder);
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
     * The names of the camera models the data file lists, in its order.
     *
     * @return the model names
     * @throws IOException when the data file cannot be read
     */
    public List<String> models() throws IOException {
        List<String> names = new ArrayList<>();
        JsonElement models = read().get("models");
        if (models != null && models.isJsonArray())
            for (JsonElement model : models.getAsJsonArray())
                if (model.isJsonObject() && model.getAsJsonObject().has("name"))
                    names.add(model.getAsJsonObject().get("name").getAsString());
        return names;
    }

    /**
     * Chooses the camera model of the next open.
     *
     * @param model a name that {@link #models} lists
     * @throws IllegalArgumentException for a model the data file does not list
     * @throws IOException when the data file cannot be read or written
     */
    public void selectModel(String model) throws IOException {
        List<String> known = models();
        if (!known.contains(model))
            throw new IllegalArgumentException("unknown model '" + model + "'; the simulator has " + known);
        JsonObject data = read();
        data.addProperty("model", model);
        write(data);
    }

    /**
     * Sets the seed of the simulated noise, taken at the next arm after the next open.
     *
     * @param seed the seed
     * @throws IOException when the data file cannot be read or written
     */
    public void setSeed(long seed) throws IOException {
        JsonObject data = read();
        simulation(data).addProperty("seed", seed);
        write(data);
    }

    /**
     * Makes every call of an SDK entry point answer a code without doing anything.
     *
     * @param entryPoint the camera SDK entry point, e.g. {@code Kavri_ArmCamera}
     * @param code the result code it answers
     * @throws IOException when the data file cannot be read or written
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
     * @throws IOException when the data file cannot be read or written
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
     * @throws IOException when the data file cannot be read or written
     */
    public void addFaultFrom(String entryPoint, int code, int from) throws IOException {
        addFault(entryPoint, code, "from", from);
    }

    /**
     * Removes every fault from the data file.
     *
     * @throws IOException when the data file cannot be read or written
     */
    public void clearFaults() throws IOException {
        JsonObject data = read();
        simulation(data).add("faults", new JsonArray());
        write(data);
    }

    private void addFault(String entryPoint, int code, String when, int call) throws IOException {
        if (when != null && call < 1) throw new IllegalArgumentException(when + " " + call + ": calls count from 1");
        JsonObject fault = new JsonObject();
        fault.addProperty("entryPoint", entryPoint);
        // As text: the simulator reads "0x..." codes unsigned, as the SDK's codes are.
        fault.addProperty("code", String.format(Locale.ROOT, "0x%08X", code));
        if (when != null) fault.addProperty(when, call);
        JsonObject data = read();
        JsonObject simulation = simulation(data);
        JsonElement faults = simulation.get("faults");
        if (faults == null || !faults.isJsonArray()) {
            faults = new JsonArray();
            simulation.add("faults", faults);
        }
        faults.getAsJsonArray().add(fault);
        write(data);
    }

    private static JsonObject simulation(JsonObject data) {
        JsonElement simulation = data.get("simulation");
        if (simulation == null || !simulation.isJsonObject()) {
            simulation = new JsonObject();
            data.add("simulation", simulation);
        }
        return simulation.getAsJsonObject();
    }

    private JsonObject read() throws IOException {
        String text = new String(Files.readAllBytes(dataFile()), StandardCharsets.UTF_8);
        try {
            return JsonParser.parseString(text).getAsJsonObject();
        } catch (RuntimeException e) {
            throw new IOException(dataFile() + " is not a JSON object: " + e.getMessage(), e);
        }
    }

    private void write(JsonObject data) throws IOException {
        String text = new GsonBuilder().setPrettyPrinting().disableHtmlEscaping().create().toJson(data) + "\n";
        Files.write(dataFile(), text.getBytes(StandardCharsets.UTF_8));
    }
}
