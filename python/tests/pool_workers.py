"""Functions a process pool runs in its workers; they live in a module of their own so that a pool
started with the spawn method can import them by name."""
import quillmere as q


def morgan_bits(molecule):
    """The bits of the batch's parameterless Morgan list (radius 2), for one molecule."""
    params = q.MorganFingerprintParams(generator=q.MorganParams(radius=2))
    return molecule.morgan_fingerprint_with_params(params, None).on_bits()


def smiles_and_morgan(molecule):
    """A molecule that came through pickling: its canonical SMILES and Morgan bits."""
    return molecule.to_smiles(), morgan_bits(molecule)


def partition_smiles_and_morgan(smiles):
    """A slice of the SMILES list read into a batch in the worker; one pair per text, in order."""
    batch = q.MoleculeBatch.from_smiles_list(smiles)
    return list(zip(batch.to_smiles_list(), [morgan_bits(m) for m in batch.to_list()]))
